// Images the edit command's tests share.
#pragma once

#include "sacd/charset.h"
#include "tools/image_builder/image_builder.h"

namespace edit_specs {

using image_builder::ImageSpec;
using sacd::CharSet;

// No text channel anywhere, so that the automatic channel rule has work to do.
inline ImageSpec textless() {
    ImageSpec spec = image_builder::sample_spec(2, 4);
    spec.text_channels.clear();
    spec.master_texts.clear();
    for (auto& track : spec.areas[0].tracks) track.texts.clear();
    return spec;
}

// Declares a text channel but stores no text at all: the home-made disc that needs normalising.
inline ImageSpec non_standard() {
    ImageSpec spec = textless();
    spec.text_channels = {{"en", CharSet::Value::Iso646}};
    spec.areas[0].track_text = false;
    return spec;
}

// Three text channels: ISO 646, Latin-1 and Shift_JIS, each with its Master Text.
inline ImageSpec three_channels() {
    ImageSpec spec = image_builder::sample_spec(3, 4);
    spec.text_channels = {{"en", CharSet::Value::Iso646}, {"de", CharSet::Value::Iso8859_1},
                          {"ja", CharSet::Value::RisShiftJis}};
    spec.master_texts.resize(3);
    return spec;
}

}  // namespace edit_specs

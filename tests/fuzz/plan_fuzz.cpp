// Random edit plans on builder images: every kind with random values (out-of-range indices,
// mismatched fields, texts in every script, overlong texts, bad codes). A plan must never crash;
// it either fails cleanly (the failing edit leaves the model as it was, and its message can be
// shown) or yields a model that validates, keeps each Track Text in line with its Area TOC,
// and, written out and read again, gives back exactly the bytes it was written from.
// A run writes and reads a small image; -entropic=0 spares libFuzzer's feature bookkeeping,
// which otherwise costs as much as the run itself.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "sacd/disc.h"
#include "sacd/edit/apply.h"
#include "sacd/edit/layout.h"
#include "sacd/edit/plan.h"
#include "sacd/edit/region_content.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/image_builder/image_builder.h"

namespace {

using namespace sacd;
using namespace sacd::edit;
using image_builder::ImageSpec;
using image_builder::TextChannelSpec;

std::string shm_path(const std::string& name) {
    return "/dev/shm/velmora-plan-fuzz-" + std::to_string(::getpid()) + "-" + name + ".iso";
}

// Three frames a track and no pauses: the images stay small, so that a run is cheap.
ImageSpec small_spec() {
    ImageSpec s = image_builder::sample_spec(2, 3);
    for (auto& t : s.areas[0].tracks) t.pause_frames = 0;
    return s;
}

// The shapes plans run on.
std::vector<ImageSpec> shapes() {
    std::vector<ImageSpec> out;
    {  // two areas, English and Japanese, shared texts in both records, room for more channels
        ImageSpec s = small_spec();
        s.text_channels = {TextChannelSpec{"en", CharSet::Value::Iso646}, TextChannelSpec{"ja", CharSet::Value::RisShiftJis}};
        s.master_texts.resize(2);
        s.master_texts[1][MasterField::AlbumTitle] = "港の灯り";
        s.master_text_aliases = {image_builder::MasterTextAlias{1, MasterField::DiscTitle, MasterField::AlbumTitle}};
        for (auto& t : s.areas[0].tracks) t.texts.resize(2), t.texts[1][TrackField::Title] = "潮見表";
        s.areas[0].track_text_entries_at = 64;
        s.areas[0].access_list = true;
        s.areas[0].toc_padding_sectors = 2;
        image_builder::AreaSpec mch = s.areas[0];
        mch.multichannel = true;
        mch.channel_count = 6;
        mch.frame_format = 0;
        mch.access_list = false;
        mch.track_text_aliases = {image_builder::TrackTextAlias{0, 1, 0}};
        s.areas.push_back(mch);
        out.push_back(s);
    }
    {  // one Latin-1 channel, a tail behind the area
        ImageSpec s = small_spec();
        s.text_channels = {TextChannelSpec{"de", CharSet::Value::Iso8859_1}};
        s.tail_sectors = 2;
        out.push_back(s);
    }
    {  // non-standard: a channel declared, no Track Text, no text
        ImageSpec s = small_spec();
        s.master_texts.clear();
        s.areas[0].track_text = false;
        out.push_back(s);
    }
    {  // no text channel at all
        ImageSpec s = small_spec();
        s.text_channels.clear();
        out.push_back(s);
    }
    {  // three double-byte and single-byte channels with texts in each
        ImageSpec s = small_spec();
        s.text_channels = {TextChannelSpec{"ko", CharSet::Value::KscKorean}, TextChannelSpec{"zh", CharSet::Value::Big5},
                           TextChannelSpec{"en", CharSet::Value::Iso8859_1Esc}};
        s.master_texts.resize(3);
        s.master_texts[0] = {{MasterField::AlbumTitle, "항구의 불빛"}};
        s.master_texts[1] = {{MasterField::AlbumTitle, "港口燈光"}};
        s.master_texts[2] = {{MasterField::AlbumTitle, "Harbour Lights"}};
        for (auto& t : s.areas[0].tracks) {
            t.texts.resize(3);
            t.texts[0] = {{TrackField::Title, "조수표"}};
            t.texts[1] = {{TrackField::Title, "潮汐表"}};
        }
        s.areas[0].track_text_entries_at = 96;
        out.push_back(s);
    }
    return out;
}

struct Base {
    std::string path;
    Disc disc;
    Bytes bytes;  // the image file
};

const std::vector<Base>& bases() {
    static const std::vector<Base> all = [] {
        std::vector<Base> out;
        const auto specs = shapes();
        for (std::size_t i = 0; i < specs.size(); ++i) {
            Base b{shm_path("base" + std::to_string(i)), {}, {}};
            fuzz::check(image_builder::build_image(specs[i], b.path).ok());
            auto disc = import_iso(b.path);
            fuzz::check(disc.ok() && !disc->is_not_recognised());
            b.disc = std::move(disc).value();
            auto bytes = platform::read_whole_file(b.path);
            fuzz::check(bytes.ok());
            b.bytes = std::move(bytes).value();
            out.push_back(std::move(b));
        }
        std::atexit([] {
            for (std::size_t i = 0; i < 5; ++i) ::unlink(shm_path("base" + std::to_string(i)).c_str());
            ::unlink(shm_path("out").c_str());
        });
        return out;
    }();
    return all;
}

// Reads the fuzz input as the values of a plan; past its end every value is 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() {
        const std::uint8_t high = byte();
        return static_cast<std::uint16_t>(high << 8 | byte());
    }

    // Texts drawn from every script the sets hold and some they do not, overlong at times,
    // and now and then bytes that are not UTF-8 at all.
    std::string text() {
        static const char* const kPieces[] = {"a", "Z", " ", "0", "-", "é", "Ü", "ß", "\xC2\x80", "\x1B", "ヴ", "か",
                                              "港", "灯", "한", "국", "燈", "€", "〜", "¢", "—", "\xEF\xBF\xBD"};
        const std::uint8_t n = byte();
        std::string out;
        if (n >= 250) return std::string(static_cast<std::size_t>(n - 249) * 1500, 'w');
        if (n >= 240) {
            for (std::uint8_t i = 0; i < n - 236; ++i) out += static_cast<char>(byte());
            return out;
        }
        if (n == 239) return std::string("a\0b", 3);
        for (std::uint8_t i = 0; i < n % 24; ++i) out += kPieces[byte() % std::size(kPieces)];
        return out;
    }
    GenreCode genre() {
        const std::uint8_t b = byte();
        return GenreCode{static_cast<std::uint8_t>(b % 3), static_cast<std::uint8_t>(b >= 250 ? 1 : 0),
                         static_cast<std::uint16_t>(byte() % 32)};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

MetadataEdit next_edit(Input& in) {
    const std::uint8_t tag = in.byte() % 18;
    auto master_field = [&] { return static_cast<MasterField>(in.byte() % 16); };
    auto track_field = [&] { return static_cast<TrackField>(in.byte() % 16); };
    auto small = [&](std::uint8_t mod) { return static_cast<std::uint8_t>(in.byte() % mod); };
    switch (tag) {
        case 0: { auto l = small(10); auto f = master_field(); return edits::SetMasterTextField{l, f, in.text()}; }
        case 1: { auto l = small(10); auto f = master_field(); return edits::SetMasterTextPhonetic{l, f, in.text()}; }
        case 2: { auto size = small(5); return edits::SetAlbumSet{size, small(6)}; }
        case 3: return edits::SetAlbumCatalogNumber{in.text()};
        case 4: return edits::SetDiscCatalogNumber{in.text()};
        case 5: return edits::SetAlbumGenre{Genre4{in.genre(), in.genre(), in.genre(), in.genre()}};
        case 6: return edits::SetDiscGenre{Genre4{in.genre(), in.genre(), in.genre(), in.genre()}};
        case 7: { auto y = in.u16(); auto m = small(14); return edits::SetDiscDate{y, m, small(33)}; }
        case 8: case 9: {
            auto area = small(3); auto track = small(5); auto locale = small(10); auto field = track_field();
            if (tag == 8) return edits::SetTrackField{area, track, locale, field, in.text()};
            return edits::SetTrackPhonetic{area, track, locale, field, in.text()};
        }
        case 10: {
            auto area = small(3); auto track = small(5);
            const std::uint8_t kind = small(3);
            if (kind == 0) return edits::SetTrackIsrc{area, track, std::nullopt};
            if (kind == 1) return edits::SetTrackIsrc{area, track, std::string("GBF0805002") + char('0' + small(10)) + '1'};
            return edits::SetTrackIsrc{area, track, in.text()};
        }
        case 11: { auto area = small(3); auto track = small(5); return edits::SetTrackGenre{area, track, in.genre()}; }
        case 12: {
            static const char kLanguages[] = "enjadefrkozhxx";
            const std::uint8_t l = small(7);
            std::array<std::uint8_t, 2> language{static_cast<std::uint8_t>(kLanguages[2 * l]),
                                                 static_cast<std::uint8_t>(kLanguages[2 * l + 1])};
            if (l == 6) language = {in.byte(), in.byte()};
            return edits::AddLocale{language, CharSet::from_disc_code(small(9))};
        }
        case 13: return edits::RemoveLocale{small(10)};
        case 14: { auto scope = static_cast<RepairScope>(small(3)); return edits::RepairAliasedPositions{scope, small(3)}; }
        case 15: return edits::RepairStandard{};
        case 16: return edits::EnsureTrackText{};
        default: return edits::NormalizeToStandard{};
    }
}

// What the layout writes for each region; nothing when a record cannot be emitted.
std::optional<std::vector<RegionContent>> contents(const Disc& disc) {
    std::vector<RegionContent> out;
    for (const Region& r : compile_layout(disc).regions) {
        auto c = region_content(r);
        if (!c) return std::nullopt;
        out.push_back(std::move(c).value());
    }
    return out;
}

bool same(const std::vector<RegionContent>& a, const std::vector<RegionContent>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].held != b[i].held || a[i].from_source != b[i].from_source) return false;
    return true;
}

Bytes image_of(const std::vector<RegionContent>& regions, const Bytes& source) {
    Bytes out;
    for (const RegionContent& c : regions) {
        out.insert(out.end(), c.held.begin(), c.held.end());
        if (!c.from_source) continue;
        fuzz::check(c.from_source->offset + c.from_source->length <= source.size());
        out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(c.from_source->offset),
                   source.begin() + static_cast<std::ptrdiff_t>(c.from_source->offset + c.from_source->length));
    }
    return out;
}

// Each Track Text holds one channel per channel its Area TOC declares, in the same sets, and
// one slot per track: otherwise a reader would take its position table apart differently.
void check_track_texts_agree(const Disc& disc) {
    for (const DiscArea& area : disc.areas)
        for (const auto* block : {&area.toc1, &area.toc2}) {
            const auto* toc = first_of<regions::AreaTocRecord>(std::span<const Region>(*block));
            const auto* text = first_of<regions::TrackTextRecord>(std::span<const Region>(*block));
            if (!toc || !text) continue;
            fuzz::check(text->record.n_text_channels == toc->record.text_channel_count());
            fuzz::check(text->record.charsets == toc->record.channel_charsets());
            fuzz::check(text->record.track_count == toc->record.track_count);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& all = bases();
    Input in(data + 1, size - 1);
    const Base& base = all[data[0] % all.size()];
    std::vector<MetadataEdit> plan;
    while (in.more() && plan.size() < 8) plan.push_back(next_edit(in));

    // One edit at a time: a failing edit leaves the model as it was and can be shown.
    Disc stepwise = base.disc;
    bool steps_ok = true;
    for (const MetadataEdit& edit : plan) {
        const auto before = contents(stepwise);
        fuzz::check(before.has_value());
        auto r = apply_in_place(stepwise, edit);
        if (r) continue;
        fuzz::check(!r.error().message().empty() && !r.error().debug().empty());
        const auto after = contents(stepwise);
        fuzz::check(after.has_value() && same(*before, *after));
        steps_ok = false;
        break;
    }

    auto result = apply_plan_with_grow(base.disc, plan);
    if (!result) {
        fuzz::check(!result.error().message().empty());
        return 0;
    }
    const Disc& edited = *result;
    const auto regions = contents(edited);
    fuzz::check(regions.has_value());
    if (steps_ok) {
        const auto step_regions = contents(stepwise);
        fuzz::check(step_regions.has_value() && same(*regions, *step_regions));
    }
    fuzz::check(validate_layout(compile_layout(edited).regions).empty());
    check_track_texts_agree(edited);

    // Written out and read again, the image is partitioned the same way and every record reads
    // back as the bytes it was written from.
    static const std::string out_path = shm_path("out");
    const Bytes image = image_of(*regions, base.bytes);
    fuzz::check(platform::write_whole_file(out_path, image.data(), image.size()).ok());
    auto back = import_iso(out_path);
    fuzz::check(back.ok() && !back->is_not_recognised());
    const auto edited_layout = compile_layout(edited), back_layout = compile_layout(*back);
    fuzz::check(edited_layout.regions.size() == back_layout.regions.size());
    for (std::size_t i = 0; i < edited_layout.regions.size(); ++i) {
        const Region& was = edited_layout.regions[i];
        const Region& is = back_layout.regions[i];
        fuzz::check(was.size() == is.size());
        const bool was_typed = !was.as<regions::Untyped>() && !was.as<regions::OwnedBytes>();
        if (!was_typed) continue;
        fuzz::check(!is.as<regions::Untyped>());  // a record the model holds is a record again
        auto again = region_content(is);
        fuzz::check(again.ok() && again->held == (*regions)[i].held);
    }
    check_track_texts_agree(*back);
    return 0;
}

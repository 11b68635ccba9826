// Test-only program: reads an image, edits the model by hand and writes it back, so that tests
// can run the write-back under the fault shim.
//   writeback_driver title|grow|unchanged IMAGE BACKUP_PARENT
// Prints the backup folder and the sectors written on success (status 0), the error text on
// failure (status 1).
#include <cstdio>
#include <string>

#include "sacd/edit/save.h"
#include "tests/sacd/edit/hand_edits.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: writeback_driver title|grow|unchanged IMAGE BACKUP_PARENT\n");
        return 2;
    }
    const std::string kind = argv[1], image = argv[2], parent = argv[3];
    auto disc = sacd::import_iso(image);
    if (!disc || disc->is_not_recognised()) {
        std::fprintf(stderr, "cannot read %s\n", image.c_str());
        return 2;
    }
    sacd::Disc after = *disc;
    std::string problem;
    if (kind == "title") problem = handedit::set_album_title(after, "Harbour Lights (Remastered)");
    else if (kind == "grow") problem = handedit::grow_one_area(after, "Tide Chart - the long version, live");
    else if (kind != "unchanged") problem = "unknown kind " + kind;
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }
    auto saved = sacd::edit::write_edited(image, *disc, after, parent);
    if (!saved) {
        std::fprintf(stderr, "%s\n", saved.error().c_str());
        return 1;
    }
    std::printf("%s\n%llu\n", saved->backup.c_str(), static_cast<unsigned long long>(saved->sectors_written));
    return 0;
}

// The inputs that paco list's and paco extract's arguments stand for: a file
// argument itself, a folder argument every .PKG and .TMZ file under it, a
// disc image every such file on the disc, read from it when it is walked.
#pragma once

#include <string>
#include <vector>

#include "disc_inputs.h"
#include "input_walk.h"

struct FoundInput {
    std::string path;       // as it is opened
    std::string shown;      // the argument, or the path below the folder argument
    std::string subfolder;  // below the folder argument: empty, or ending in a separator
    std::string base_name;  // the stem of its output names
    std::string file_name;  // its file's own name with the ending: "MAP.PKG"
    InputOpener open;       // a disc's package: read from the image; else empty, opened by path
    std::string failed;     // how a failure to open it begins: "cannot open PATH", or "IMAGE: PATH"
};

// The inputs the arguments stand for, in their order: a folder's files in
// byte order of their names, folder by folder, links to folders not
// followed. A folder that cannot be read, or holds no such file, is
// reported on standard error; false when a folder could not be read (the
// other inputs are still there). A disc image's packages go into `staging`,
// which keeps the image open while the inputs are walked; false when the
// image cannot be read. `say_empty` off leaves a folder without such files
// to the caller to report.
bool expand_arguments(const std::vector<std::string> &arguments, std::vector<FoundInput> &inputs,
                      DiscStaging &staging, bool say_empty = true);

// --per-package: the folder of a package's own images, named after its
// file with the ending (`file_name`, "MAP.PKG") and followed by a separator
// ("MAP.PKG/"), so that two packages whose images share names keep them
// apart; "" without it.
std::string package_folder(const std::string &file_name, bool per_package);
// Each input's subfolder followed by its package_folder.
void give_each_package_a_folder(std::vector<FoundInput> &inputs, bool per_package);

// Which package of a folder each image file of that folder goes back into,
// shared by the imports that take many packages at once (a disc image, a
// folder of packages): an image's name begins with its package's stem, as
// paco extract names them.
#pragma once

#include <string>
#include <vector>

#include "image_names.h"

struct PackageImages {
    size_t source = 0;   // the caller's index of the package
    std::string folder;  // where its images are
    std::string base;    // the stem of their names
    std::vector<std::string> files;
};

// Where the images of a package in `subfolder` (empty, or ending in a
// separator) are: the same folder under `folder`, as paco extract mirrors it.
std::string images_folder_of(const std::string &folder, const std::string &subfolder);

// Each file of the packages' folders goes to the package of that folder
// whose stem begins its name (the longest, in any letter case); a picture
// file that no stem begins is named on standard error, as "no package of
// `owner` in this folder is named so", and left out. A folder that cannot
// be read gives its packages no files.
void assign_image_files(std::vector<PackageImages> &packages, const std::string &owner);

// The image files not used, named one line each on standard error, the
// ones past the first few only counted.
void report_unused(const std::string &folder, const std::vector<UnusedImage> &unused);

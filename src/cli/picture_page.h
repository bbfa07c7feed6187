// The picture page of paco extract --page: one HTML file in the output
// folder that shows every image written, grouped by input, and lists the
// entries passed over with their reasons. It needs no script and nothing
// from outside that folder: the images are PNG files below it (the
// extract's own with --format png, else the page's in page_folder), named
// by relative URLs, and the styles are inline. Transparent pixels show a
// checkerboard behind them, pixels of a colour with bit 15 set a magenta
// layer over them, and each indexed image its palette as swatches.
#pragma once

#include <string>
#include <vector>

#include "input_walk.h"

struct PageInput {
    std::string shown;      // the input's path as the run names it
    std::string subfolder;  // where its files went below the output folder: empty, or ending in a separator
    InputReport report;
    // The PNG walk that made the page's pictures: the same entries, named
    // .PNG, with palettes and marked pixels.
    InputReport pictures;
    std::string pictures_folder;  // below the page's folder: empty, or ending in a separator
    std::string marks_folder;     // the same for the layers of marked pixels
};

// The page's own folder, beside index.html.
constexpr char page_folder[] = "index_files";

// The page as text.
std::string picture_page(const std::vector<PageInput> &inputs);

// How many times a w x h image is drawn larger: small images are scaled up
// by a whole factor so that each pixel stays a sharp square.
int page_scale(int width, int height);

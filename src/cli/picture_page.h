// The picture page of paco extract --page: one HTML file in the output
// folder that shows every image written, grouped by input, and lists the
// entries passed over with their reasons. It needs no script and nothing
// from outside that folder: the images are the BMP files beside it, named by
// relative URLs, and the styles are inline.
#pragma once

#include <string>
#include <vector>

#include "input_walk.h"

struct PageInput {
    std::string shown;      // the input's path as the run names it
    std::string subfolder;  // where its files went below the output folder: empty, or ending in a separator
    InputReport report;
};

// The page as text.
std::string picture_page(const std::vector<PageInput> &inputs);

// How many times a w x h image is drawn larger: small images are scaled up
// by a whole factor so that each pixel stays a sharp square.
int page_scale(int width, int height);

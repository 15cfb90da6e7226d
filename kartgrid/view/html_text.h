// Text from outside, such as a file's name, written into a page as HTML
// text: markup characters as references, and bytes that are no UTF-8 as
// the replacement character, so a name can never become part of the page.
#pragma once

#include <string_view>

#include "kartgrid/picture_file.h"

void WriteHtmlText(PictureOutput& output, std::string_view text);
void WriteRaw(PictureOutput& output, std::string_view text);

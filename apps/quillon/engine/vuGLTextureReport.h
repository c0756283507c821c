#pragma once
// quillon's texture reports: "<category> Failed -> <text>" to the tracking
// error report with flag word 2 (a level-1 line in the warnings file).

void QuillonTextureReport(const char* category, const char* text);

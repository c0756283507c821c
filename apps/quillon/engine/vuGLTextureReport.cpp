/*
 * Prints texture failures as warnings whose reported place is this function, not its caller.
 */
#include "apps/quillon/engine/vuGLTextureReport.h"

#include "core/Error/vuErrorManager.h"

void QuillonTextureReport(const char* category, const char* text) {
  ErrorManagerPrint(VU_ERRMGR_WARNING, __LINE__, __FILE__, "%s Failed -> %s", category, text);
}

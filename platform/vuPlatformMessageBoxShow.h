#pragma once
// The side of a message box that runs in the box's own process: the box as
// arguments, SDL's box on X, the answer written back to the program. Both the
// small box program (vu_message_box, linked with SDL2 and this file only) and
// a fresh image of the program itself run it.
//
// Arguments: the title, the message, the box's flags, then the id, flags and
// text of each button. To the descriptor named by the environment variable
// kMessageBoxAnswerVariable go kMessageBoxReadyLine once the box's process
// has started its display (just before SDL makes the box), kMessageBoxShownLine
// once the box's window is viewable, then the answer, "<result> <pressed>\n"
// followed by SDL's reason when the box could not be shown.

#include <string>

/// The environment variable that names the answer's descriptor; set only in
/// a box's process.
extern const char kMessageBoxAnswerVariable[];
/// The descriptor the program hands the answer's pipe on as.
constexpr int kMessageBoxAnswerFd = 3;
/// The environment variable that, set to "1" in a box's process, makes the
/// box show above every other window and fully opaque once it shows (the
/// dialog hook of the thread that opened it).
extern const char kMessageBoxAboveVariable[];
/// The box program's file name, looked for beside the program.
extern const char kMessageBoxProgramName[];
/// The lines that come before the answer: the box's process is ready, the box shows.
extern const char kMessageBoxReadyLine[];
extern const char kMessageBoxShownLine[];

/// Shows the box the arguments describe, writes the answer to `answerFd` and
/// ends the process (without static destructors or the program's main).
[[noreturn]] void PlatformRunMessageBox(int argc, char** argv, int answerFd);

/// The text with each tab replaced by the spaces up to the next tab stop
/// (every 8 characters; a line break starts a new line, a UTF-8 sequence
/// counts as one character): X's box draws a tab as a glyph.
std::string ExpandMessageBoxTabs(const std::string& text);

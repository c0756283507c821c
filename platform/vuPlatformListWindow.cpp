/*
 * Shows a small list dialog drawn with bare Xlib and waits until the user answers.
 * ShowTopmostListWindow opens a connection of its own, so the event loop sees just this dialog's
 * events, and closes it after the window is gone. Create must come before Run: it sets the
 * window's properties and then maps it, and Run reacts to events until one yields an index or
 * Cancel. The selected entry and the first visible row are the whole state; each change to them
 * ends in a complete redraw.
 */
#include "platform/vuPlatformListWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

#include "platform/vuPlatformDialog.h"

namespace {

// Layout, pixels from the window's top left corner.
constexpr int kWidth = 344;
constexpr int kHeight = 128;
constexpr int kListX = 5, kListY = 6, kListWidth = 334, kListHeight = 88;
// The list ends at y = 94 and the buttons cover 100 to 122 of the 128 rows. OK covers x 180 to 254
// and Cancel 263 to 337, so their areas do not overlap.
constexpr int kButtonY = 100, kButtonWidth = 75, kButtonHeight = 23;
constexpr int kOkX = 180, kCancelX = 263;
// Two presses on one entry this close (milliseconds) choose it.
constexpr Time kDoubleClick = 500;

// Colours as 0xRRGGBB.
constexpr unsigned long kFace = 0xD4D0C8, kWhite = 0xFFFFFF, kBlack = 0x000000,
                        kHighlight = 0x000080, kShadow = 0x808080;

// Left and top edges belong to the rectangle, right and bottom ones do not: a width of 75 from x =
// 180 contains 180 to 254.
struct Rect {
  int x, y, width, height;
  bool Contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};
constexpr Rect kList{kListX, kListY, kListWidth, kListHeight};
constexpr Rect kOk{kOkX, kButtonY, kButtonWidth, kButtonHeight};
constexpr Rect kCancel{kCancelX, kButtonY, kButtonWidth, kButtonHeight};

// Where the window belongs: centred in the work area (the screen less the
// desktop's panels, as the window manager publishes it).
void CentredPosition(Display* display, int screen, int& x, int& y) {
  // Starts as the whole screen, which stays in force if no usable work area is found. On 1920 x
  // 1080 that gives x = 788, y = 476; a work area of 0, 40, 1920, 1040 moves y to 40 + 456 = 496.
  long area[4] = {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
  // True means "only if it exists": None says that no client has ever named this property on the
  // server.
  const Atom workArea = XInternAtom(display, "_NET_WORKAREA", True);
  if (workArea != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads four values, the rectangle of the first desktop; the property holds one for each.
    if (XGetWindowProperty(display, RootWindow(display, screen), workArea, 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count >= 4) {
      // Xlib delivers 32-bit property items as an array of long, even where long has 64 bits.
      const long* values = reinterpret_cast<const long*>(data);
      if (values[2] > 0 && values[3] > 0) std::copy(values, values + 4, area);
    }
    if (data) XFree(data);
  }
  x = static_cast<int>(area[0] + (area[2] - kWidth) / 2);
  y = static_cast<int>(area[1] + (area[3] - kHeight) / 2);
}

// The dialog window with its drawing tools. It borrows the display and the list of entries, so
// both must outlive it. The selected index is taken as given and has to lie inside a non-empty
// list.
class ListWindow {
 public:
  ListWindow(Display* display, const std::vector<std::string>& entries, int selected)
      : m_display(display),
        m_screen(DefaultScreen(display)),
        m_entries(entries),
        m_selected(selected) {}
  ~ListWindow() {
    if (m_gc) XFreeGC(m_display, m_gc);
    if (m_font) XFreeFont(m_display, m_font);
    if (m_window) XDestroyWindow(m_display, m_window);
  }
  ListWindow(const ListWindow&) = delete;
  ListWindow& operator=(const ListWindow&) = delete;

  void Create(const char* caption);
  /// Runs until the user answers: the entry chosen or vucListDialog_Cancel.
  int Run();

 private:
  void AskAbove();
  void CentreAndRaise();
  void Draw();
  void DrawButton(const Rect& rect, const char* label, bool isDefault);
  void DrawText(int x, int baseline, const std::string& text);
  /// Sets the drawing colour (0xRRGGBB) in the screen's colour map.
  void Colour(unsigned long rgb);
  // Font height plus 2 pixels of spacing: ascent 11 and descent 2 make 15, which is also the value
  // used without a font.
  int RowHeight() const { return m_font ? m_font->ascent + m_font->descent + 2 : 15; }
  // 2 pixels are kept free at the top and bottom of the list: 84 / 15 gives 5 rows. At least 1 is
  // reported, so scrolling still works with a very tall font.
  int VisibleRows() const { return std::max(1, (kListHeight - 4) / RowHeight()); }
  void Select(int entry);

  Display* m_display;
  int m_screen;
  const std::vector<std::string>& m_entries;
  int m_selected;
  int m_top = 0;  // first entry shown
  ::Window m_window = 0;
  GC m_gc = nullptr;
  XFontStruct* m_font = nullptr;
  Atom m_deleteWindow = None;
};

// Creates the window, sets its properties and resources, and maps it as the last step, because
// window managers read the properties at that moment. Nothing is drawn here; that waits for the
// first Expose in Run.
void ListWindow::Create(const char* caption) {
  const ::Window root = RootWindow(m_display, m_screen);
  int x = 0, y = 0;
  CentredPosition(m_display, m_screen, x, y);
  XSetWindowAttributes attributes;
  std::memset(&attributes, 0, sizeof attributes);
  attributes.background_pixel = WhitePixel(m_display, m_screen);
  attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask;
  m_window = XCreateWindow(m_display, root, x, y, kWidth, kHeight, 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  XStoreName(m_display, m_window, caption);
  // XStoreName() sets the older title property, which has no UTF-8 encoding; window managers that
  // know this one prefer it.
  const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
  XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_NAME", False), utf8, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(caption),
                  static_cast<int>(std::strlen(caption)));
  // A fixed-size dialog placed by the program.
  XSizeHints hints;
  std::memset(&hints, 0, sizeof hints);
  // Equal minimum and maximum sizes prevent resizing, on which the fixed layout relies; the
  // position flags ask the window manager to keep x and y.
  hints.flags = USPosition | PPosition | PMinSize | PMaxSize;
  hints.x = x;
  hints.y = y;
  hints.min_width = hints.max_width = kWidth;
  hints.min_height = hints.max_height = kHeight;
  XSetWMNormalHints(m_display, m_window, &hints);
  const Atom dialogType = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False),
                  XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dialogType),
                  1);
  // Above the others from the first map (a window manager reads the state then).
  const Atom above = XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False);
  XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_STATE", False), XA_ATOM,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(&above), 1);
  // Fully opaque.
  const unsigned long opaque = 0xFFFFFFFFul;
  XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_WINDOW_OPACITY", False),
                  XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&opaque), 1);
  // With this protocol registered, the close button sends a ClientMessage that Run turns into
  // Cancel; otherwise the window manager could cut the whole connection.
  m_deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(m_display, m_window, &m_deleteWindow, 1);

  m_gc = XCreateGC(m_display, m_window, 0, nullptr);
  m_font = XLoadQueryFont(m_display, "fixed");
  if (m_font) XSetFont(m_display, m_gc, m_font->fid);
  // Scrolls just far enough to show the selected entry at the bottom: entry 7 with 5 visible rows
  // gives 3, showing 3 to 7.
  m_top = std::max(0, m_selected - VisibleRows() + 1);
  XMapRaised(m_display, m_window);
}

// A window manager already running takes the state from a request to the root.
void ListWindow::AskAbove() {
  XEvent event;
  // Zeroing also sets data.l[2], where 0 means that no second state is changed.
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = m_window;
  event.xclient.message_type = XInternAtom(m_display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // add
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False));
  event.xclient.data.l[3] = 1;  // asked by an application
  // Window managers listen on the root window with these masks; sent to the dialog itself, the
  // request would not reach them.
  XSendEvent(m_display, RootWindow(m_display, m_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void ListWindow::CentreAndRaise() {
  int x = 0, y = 0;
  // Worked out anew each time, so a changed work area is followed.
  CentredPosition(m_display, m_screen, x, y);
  XMoveWindow(m_display, m_window, x, y);
  XRaiseWindow(m_display, m_window);
}

void ListWindow::Colour(unsigned long rgb) {
  XColor colour;
  std::memset(&colour, 0, sizeof colour);
  // Multiplying by 257 spreads 8 bits over 16: 0xD4 becomes 0xD4D4 and 0xFF becomes 0xFFFF, full
  // intensity.
  colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
  colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
  colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
  colour.flags = DoRed | DoGreen | DoBlue;
  const bool allocated = XAllocColor(m_display, DefaultColormap(m_display, m_screen), &colour);
  // If the colour map has no room, black stays black and the other colours turn white.
  XSetForeground(m_display, m_gc,
                 allocated ? colour.pixel
                           : (rgb == kBlack ? BlackPixel(m_display, m_screen)
                                            : WhitePixel(m_display, m_screen)));
}

void ListWindow::DrawText(int x, int baseline, const std::string& text) {
  if (!m_font) return;
  XDrawString(m_display, m_window, m_gc, x, baseline, text.c_str(),
              static_cast<int>(text.size()));
}

void ListWindow::DrawButton(const Rect& rect, const char* label, bool isDefault) {
  Colour(kFace);
  XFillRectangle(m_display, m_window, m_gc, rect.x, rect.y, rect.width, rect.height);
  Colour(isDefault ? kBlack : kShadow);
  // XDrawRectangle() covers one pixel more than the width and height it is given, hence the -1.
  // The second frame starts one pixel further in and so needs -3; for a 75-pixel button it spans
  // columns 1 to 73.
  XDrawRectangle(m_display, m_window, m_gc, rect.x, rect.y, rect.width - 1, rect.height - 1);
  if (isDefault)
    XDrawRectangle(m_display, m_window, m_gc, rect.x + 1, rect.y + 1, rect.width - 3,
                   rect.height - 3);
  if (!m_font) return;
  const int width = XTextWidth(m_font, label, static_cast<int>(std::strlen(label)));
  Colour(kBlack);
  // Y is the text's baseline, not its top. With height 23, ascent 11 and descent 2 it lies at (23
  // + 9) / 2 = 16, leaving 5 pixels above and below the letters.
  DrawText(rect.x + (rect.width - width) / 2,
           rect.y + (rect.height + m_font->ascent - m_font->descent) / 2, label);
}

// Paints the whole window from back to front, so callers need not track which part changed.
void ListWindow::Draw() {
  Colour(kFace);
  XFillRectangle(m_display, m_window, m_gc, 0, 0, kWidth, kHeight);
  Colour(kWhite);
  XFillRectangle(m_display, m_window, m_gc, kList.x, kList.y, kList.width, kList.height);
  Colour(kShadow);
  XDrawRectangle(m_display, m_window, m_gc, kList.x, kList.y, kList.width - 1, kList.height - 1);
  const int rows = RowHeight();
  const int last = std::min(static_cast<int>(m_entries.size()), m_top + VisibleRows());
  for (int i = m_top; i < last; ++i) {
    // Rows count from the first entry shown: with 15-pixel rows the third visible one starts at 6
    // + 2 + 30 = 38. The hit test in Run inverts this formula, so the two must change together.
    const int top = kList.y + 2 + (i - m_top) * rows;
    if (i == m_selected) {
      Colour(kHighlight);
      XFillRectangle(m_display, m_window, m_gc, kList.x + 2, top, kList.width - 4, rows);
    }
    Colour(i == m_selected ? kWhite : kBlack);
    if (m_font) DrawText(kList.x + 4, top + 1 + m_font->ascent, m_entries[i]);
  }
  DrawButton(kOk, "OK", true);
  DrawButton(kCancel, "Cancel", false);
}

// Limits the entry to the list, so moving up from the first or down from the last stays put. Then
// it scrolls by as little as needed: with 5 rows from entry 0, selecting 5 makes entry 1 the first
// shown. The list must not be empty, as the upper limit is count - 1.
void ListWindow::Select(int entry) {
  const int count = static_cast<int>(m_entries.size());
  m_selected = std::clamp(entry, 0, count - 1);
  if (m_selected < m_top) m_top = m_selected;
  if (m_selected >= m_top + VisibleRows()) m_top = m_selected - VisibleRows() + 1;
  Draw();
}

int ListWindow::Run() {
  // The last entry clicked and its time, for spotting a double click; -1 matches no entry.
  int pressedEntry = -1;
  Time pressedAt = 0;
  for (;;) {
    XEvent event;
    // Sends the requests still buffered, among them the mapping from Create, before it blocks.
    XNextEvent(m_display, &event);
    switch (event.type) {
      case MapNotify:
        AskAbove();
        // Waits for MapNotify because the server rejects giving the focus to a window that is not
        // viewable.
        XSetInputFocus(m_display, m_window, RevertToPointerRoot, CurrentTime);
        break;
      case Expose:
        // Every redraw puts the dialog back in the middle, on top.
        if (event.xexpose.count != 0) break;
        // Reached just for the last Expose of a series, whose count is 0; one full redraw serves
        // them all.
        CentreAndRaise();
        Draw();
        break;
      case KeyPress:
        // Index 0 takes the key's unshifted symbol, so Shift does not alter these keys.
        switch (XLookupKeysym(&event.xkey, 0)) {
          case XK_Return:
          case XK_KP_Enter:
            return m_selected;
          case XK_Escape:
            return vucListDialog_Cancel;
          case XK_Up:
            Select(m_selected - 1);
            break;
          case XK_Down:
            Select(m_selected + 1);
            break;
          case XK_Home:
            Select(0);
            break;
          case XK_End:
            Select(static_cast<int>(m_entries.size()) - 1);
            break;
          default:
            break;
        }
        break;
      case ButtonPress: {
        const int x = event.xbutton.x, y = event.xbutton.y;
        // The wheel arrives as buttons 4 (up) and 5 (down). It moves the view and leaves the
        // selection alone, which may scroll out of sight.
        if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
          const int step = event.xbutton.button == Button4 ? -1 : 1;
          // Last useful first row: 8 entries with 5 visible stop at 3; a list that fits does not
          // scroll.
          const int most = std::max(0, static_cast<int>(m_entries.size()) - VisibleRows());
          m_top = std::clamp(m_top + step, 0, most);
          Draw();
          break;
        }
        if (event.xbutton.button != Button1) break;
        if (kOk.Contains(x, y)) return m_selected;
        if (kCancel.Contains(x, y)) return vucListDialog_Cancel;
        if (!kList.Contains(x, y)) break;
        // A press at y = 40 with 15-pixel rows gives (40 - 8) / 15 = 2, the third visible entry.
        // The check below drops presses on the blank space under a short list.
        const int entry = m_top + (y - kList.y - 2) / RowHeight();
        if (entry < 0 || entry >= static_cast<int>(m_entries.size())) break;
        // Presses at 1000 and 1400 on the same entry choose it; at 1000 and 1600 the second starts
        // a new pair. Times come from the server, so a delay in this loop does not matter.
        if (entry == pressedEntry && event.xbutton.time - pressedAt <= kDoubleClick) return entry;
        pressedEntry = entry;
        pressedAt = event.xbutton.time;
        Select(entry);
        break;
      }
      case ClientMessage:
        if (static_cast<Atom>(event.xclient.data.l[0]) == m_deleteWindow)
          return vucListDialog_Cancel;
        break;
      case DestroyNotify:
        // Taken away by another client: no answer can come any more.
        if (event.xdestroywindow.window != m_window) break;
        // Tells the destructor that there is no window left to destroy.
        m_window = 0;
        return vucListDialog_Cancel;
        break;
      default:
        break;
    }
  }
}

}  // namespace

// Blocks the calling thread until the dialog is answered. If no connection can be opened it
// returns vucListWindow_NotShown rather than Cancel, so the caller can tell that the user was
// never asked.
int ShowTopmostListWindow(const char* caption, const std::vector<std::string>& entries,
                          int selected, std::string* failure) {
  // Xlib may be in use on other threads (the window layer, OGRE): the first
  // call makes it thread-safe, later ones change nothing.
  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    if (failure) *failure = "cannot open the display";
    return vucListWindow_NotShown;
  }
  int answer;
  {
    // The inner block ends the window's life before XCloseDisplay(), since its destructor still
    // uses the connection.
    ListWindow window(display, entries, selected);
    window.Create(caption ? caption : "");
    answer = window.Run();
  }
  XCloseDisplay(display);
  return answer;
}

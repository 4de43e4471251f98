// The Windows build of the plug-in, loaded and driven as the editor drives it, in a real
// window system: its table, random sessions against the reference model, its output against
// the Linux build's, and its settings window. The host side is declared from the editor's
// layout, not from the plug-in's header.
// Usage: windows_host_test PLUGIN.auf CAPPED_PLUGIN.auf LINUX_OUTPUT.bin SCREENSHOT.bmp
// (CAPPED_PLUGIN.auf: the same plug-in, but for SORVANE_SIMD capping its vector level.)
//    or: windows_host_test --shipped PLUGIN.auf VERSION LINUX_OUTPUT.bin SCREENSHOT.bmp
// for the plug-in of a release archive, with the version it must carry.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/export_session.h"
#include "tests/support/random_sessions.h"
#include "tests/windows/fixed_session.h"

namespace {

int passed = 0, failed = 0;

// Counts and reports, but does not stop the run: a caller whose next step depends on the result
// must test it again itself, as load_table does for a missing export.
void check(bool ok, const std::string& what)
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// A null field in the table counts as a mismatch and never reaches strcmp.
bool same_text(const char* text, const char* expected)
{
    return text && std::strcmp(text, expected) == 0;
}

constexpr int RANDOM_SESSIONS = 2000;

void check_table(const editor::filter_dll* t)
{
    check(t->flag == 0x00084000, "flag");
    check(t->x == 320 && t->y == 160, "window size");
    check(same_text(t->name, "Sorvane"), "name");
    check(t->track_n == 4, "four sliders");
    // Code page 932 bytes, compared byte by byte here; check_settings_window converts the table's
    // names and compares them as wide text. L and H are not hex digits, so each ends the escape
    // before it.
    const char* names[] = {"\x8b\x50\x93\x78L", "\x8b\x50\x93\x78H", "\x90\x46L", "\x90\x46H"};
    // The count is tested again because check does not stop: with any other track_n the slider
    // arrays are not indexed.
    for (int i = 0; i < 4 && t->track_n == 4; ++i) {
        check(same_text(t->track_name[i], names[i]), "slider name " + std::to_string(i));
        check(t->track_default[i] == 5 && t->track_s[i] == 0 && t->track_e[i] == 10,
              "slider range " + std::to_string(i));
    }
    check(t->check_n == 1 && same_text(t->check_name[0], "\x8b\xad") && t->check_default[0] == 0, "check box");
    check(t->func_proc && t->func_init && t->func_exit && t->func_update && t->func_WndProc && t->func_save_start,
          "callbacks");
    check(!t->track && !t->check && !t->ex_data_ptr && !t->ex_data_size && !t->information && !t->func_save_end &&
              !t->exfunc && !t->hwnd && !t->dll_hinst && !t->ex_data_def && !t->func_is_saveframe &&
              !t->func_project_load && !t->func_project_save && !t->func_modify_title && !t->dll_path &&
              !t->reserve[0] && !t->reserve[1],
          "every other field zero");
}

std::vector<char> read_file(const char* path)
{
    // A file that cannot be opened gives an empty vector. The callers compare sizes before
    // contents, so that shows up as a failed comparison.
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The host's side for the settings window, and what happened in the order it happened:
// the services the plug-in called and the messages the button received from it.
struct window_host {
    explicit window_host(void* table) : host(table) {}
    editor_host host;
    std::vector<std::string> events;
    // What the button used before recording_button_procedure took its place; every message is
    // passed on to it.
    WNDPROC button_procedure = nullptr;
    // -1 means that no WM_COMMAND has been answered yet.
    int last_result = -1;
};

// Window procedures are plain functions, so they reach the running test's state through this
// pointer. settings_procedure leaves WM_COMMAND to DefWindowProcA while it is null; filter_frame_4
// and recording_button_procedure need it set.
window_host* the_host = nullptr;

// Filters the same frame of the same pictures on each call, so a second call can use what the
// plug-in kept from the first. The fetches of that second call show whether the cache survived in
// between.
void filter_frame_4()
{
    editor_host& host = the_host->host;
    host.geometry = {32, 8, 32, 8};
    host.frame_n = 10;
    host.paint = [](int n, editor::pixel_yc* image) { fixed_session::paint(n, 32, 8, image); };
    host.fresh_edit();
    host.proc(4);
}

// Notes the loss of focus in the same list as the service calls, so that their order can be
// compared. Every message still goes on to the button's own procedure, without which it would
// neither draw nor click. CallWindowProcA is needed because the saved value may be a handle and
// not a plain function address.
LRESULT CALLBACK recording_button_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_KILLFOCUS)
        the_host->events.push_back("WM_KILLFOCUS");
    return CallWindowProcA(the_host->button_procedure, hwnd, message, wparam, lparam);
}

// The settings window hands its messages to the plug-in, as the editor's does.
LRESULT CALLBACK settings_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Both the button and the check box report clicks through WM_COMMAND. BM_CLICK gives its
    // sender no result, so the plug-in's answer is kept in last_result for the checks. The
    // filter's init and exit messages do not pass through here; check_settings_window sends them
    // itself.
    if (message == WM_COMMAND && the_host) {
        the_host->last_result = the_host->host.window_message(hwnd, message, wparam, lparam);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Lets the window system draw what is queued.
void pump_messages(int milliseconds)
{
    // Runs for the whole time even when the queue is empty, since more paint messages may still
    // arrive; the short sleep keeps the wait from using a full processor.
    const DWORD until = GetTickCount() + milliseconds;
    while (GetTickCount() < until) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(10);
    }
}

// What the screen shows of the window's inside, as a BMP file (with no window manager in the
// virtual display, nobody draws the frame).
void save_screenshot(HWND window, const char* path)
{
    // The picture is copied from the screen and not from the window, so everything must be
    // painted, and shown by the display, before BitBlt.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    pump_messages(300);
    RECT r;
    GetClientRect(window, &r);
    // Client coordinates start at (0, 0); both corners are moved to screen coordinates, which is
    // where BitBlt reads.
    MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // A positive height makes the rows run from bottom to top, the usual order in a BMP file, so
    // the pixels can be written as they lie in memory.
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GDI may hold drawing calls back in a batch; the flush makes sure the copy is done before the
    // pixels are read directly.
    GdiFlush();
    // Rows are padded to a multiple of four bytes: 320 pixels take 960 bytes, while 321 would take
    // 963 and be padded to 964.
    const int stride = (w * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // The pixels follow the two headers directly, at 14 + 40 = 54. With 320 x 160 pixels the file
    // comes to 54 + 960 * 160 = 153654 bytes.
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + stride * h;
    std::FILE* out = std::fopen(path, "wb");
    bool written = out && std::fwrite(&file, sizeof file, 1, out) == 1 &&
                   std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                   std::fwrite(pixels, stride, h, out) == static_cast<size_t>(h);
    // fclose stands first in the condition so that the file is closed even after a failed write.
    if (out)
        written = std::fclose(out) == 0 && written;
    check(written, "screenshot written");
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// A table's text, code page 932 bytes, as the Japanese editor shows it.
std::wstring from_code_page_932(const char* text)
{
    // The length -1 makes the count include the terminator, which is cut off at the end so that
    // the result compares equal to a plain wide string. For "\x90\x46L" n is 3 and two characters
    // remain. Bytes that are invalid in the code page make the call fail, and the "?" returned
    // then matches none of the expected names.
    const int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    if (n <= 0 || MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, -1, wide.data(), n) != n)
        return L"?";
    wide.resize(n - 1);
    return wide;
}

constexpr int EDITOR_CONTROL_ID = 100;  // the editor's own, far from the plug-in's

// The controls the editor makes in a filter's window from its table: a row of name, slider and
// value for each track, then the check boxes, in the editor's Japanese user interface font.
// Returns them; font receives the font they share.
std::vector<HWND> make_editor_controls(HWND settings, const editor::filter_dll* t, HFONT& font)
{
    // The slider's window class is registered by this call, so it must come before the first
    // trackbar is made.
    INITCOMMONCONTROLSEX common{sizeof common, ICC_BAR_CLASSES};
    check(InitCommonControlsEx(&common), "common controls");
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, DEFAULT_QUALITY, FF_DONTCARE,
                       L"MS UI Gothic");
    std::vector<HWND> made;
    int id = EDITOR_CONTROL_ID;
    // For a child window the menu argument carries the control id. Ids count up from
    // EDITOR_CONTROL_ID in the order of creation: four sliders with three controls each and one
    // check box take 100 to 112.
    auto make = [&](const wchar_t* window_class, const std::wstring& text, DWORD style, int x, int y, int w, int h) {
        HWND control =
            CreateWindowExW(0, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, settings,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance, nullptr);
        check(control != nullptr, "editor control made");
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        made.push_back(control);
        return control;
    };
    for (int i = 0; i < t->track_n; ++i) {
        // Rows start at 6, 32, 58 and 84. The last slider ends at 84 + 24 = 108, above the check
        // box row at 117, which the plug-in's button shares.
        const int y = 6 + 26 * i;
        make(L"STATIC", from_code_page_932(t->track_name[i]), SS_LEFT, 8, y + 5, 44, 16);
        HWND slider = make(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM, 54, y, 206, 24);
        SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(t->track_s[i], t->track_e[i]));
        SendMessageW(slider, TBM_SETPOS, TRUE, t->track_default[i]);
        make(L"EDIT", std::to_wstring(t->track_default[i]), WS_BORDER | ES_RIGHT, 266, y + 3, 44, 18);
    }
    // The check boxes are made last: check_settings_window takes the last control returned as the
    // check box.
    for (int i = 0; i < t->check_n; ++i) {
        HWND box = make(L"BUTTON", from_code_page_932(t->check_name[i]), BS_AUTOCHECKBOX, 8, 117 + 22 * i, 120, 18);
        SendMessageW(box, BM_SETCHECK, t->check_default[i] ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return made;
}

// Plays the editor around the plug-in's settings window: makes the window and the editor's
// controls, sends the init message, inspects the button this adds, presses it under several host
// answers, takes the screenshot and sends the exit message. The order matters, since the button
// exists only after init, and its font must still exist for the picture but be gone after exit.
void check_settings_window(void* table, HMODULE module, const char* screenshot)
{
    window_host window(table);
    the_host = &window;
    editor_host& host = window.host;
    // check_table requires this field to be zero in the plug-in's own table; the host fills it in
    // before init.
    host.filter.dll_hinst = module;
    host.on_service = [&window](const char* service) { window.events.push_back(service); };
    host.init();

    WNDCLASSA window_class{};
    window_class.lpfnWndProc = settings_procedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = "SorvaneSettings";
    RegisterClassA(&window_class);
    // AdjustWindowRect adds the frame, so that the inside of the window, where the controls are
    // placed, is the full 320 x 160.
    RECT size{0, 0, 320, 160};
    AdjustWindowRect(&size, WS_OVERLAPPEDWINDOW, FALSE);
    HWND settings = CreateWindowExA(0, "SorvaneSettings", "Sorvane", WS_OVERLAPPEDWINDOW, 40, 40,
                                    size.right - size.left, size.bottom - size.top, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
    check(settings != nullptr, "settings window created");
    const auto* t = static_cast<const editor::filter_dll*>(table);
    HFONT editor_font = nullptr;
    const std::vector<HWND> editor_controls = make_editor_controls(settings, t, editor_font);
    // In the order of the loop below: the four slider names, then the check box.
    const std::wstring names[] = {L"\u8f1d\u5ea6L", L"\u8f1d\u5ea6H", L"\u8272L", L"\u8272H", L"\u5f37"};
    // Without a Japanese font the names would be drawn as empty boxes.
    HDC dc = GetDC(settings);
    HGDIOBJ old_font = SelectObject(dc, editor_font);
    wchar_t drawn_face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, drawn_face);
    char face_utf8[4 * LF_FACESIZE] = {};
    WideCharToMultiByte(CP_UTF8, 0, drawn_face, -1, face_utf8, sizeof face_utf8, nullptr, nullptr);
    std::printf("the editor's font is drawn with %s\n", face_utf8);
    // Index 4 is check_name[0] when there are four sliders. The bound of 5 keeps a table with more
    // entries from running past names.
    for (int i = 0; i < t->track_n + t->check_n && i < 5; ++i) {
        const char* name = i < t->track_n ? t->track_name[i] : t->check_name[i - t->track_n];
        check(from_code_page_932(name) == names[i], "name " + std::to_string(i) + " reads in Japanese");
        std::vector<WORD> glyphs(names[i].size());
        // The flag makes GDI report a character the font lacks as 0xFFFF, instead of quietly
        // giving its default glyph.
        const bool drawn = GetGlyphIndicesW(dc, names[i].c_str(), names[i].size(), glyphs.data(),
                                            GGI_MARK_NONEXISTING_GLYPHS) == names[i].size() &&
                           std::count(glyphs.begin(), glyphs.end(), 0xFFFF) == 0;
        check(drawn, "the font has every letter of name " + std::to_string(i));
    }
    // The font must not stay selected in the device context, as it is deleted at the end.
    SelectObject(dc, old_font);
    ReleaseDC(settings, dc);
    ShowWindow(settings, SW_SHOW);
    check(host.window_message(settings, editor::WM_FILTER_INIT_MESSAGE) == 0, "WM_FILTER_INIT returns 0");
    UpdateWindow(settings);

    HWND button = FindWindowExA(settings, nullptr, "Button", "Cache Reset");
    check(button != nullptr, "the button is a child of the settings window");
    if (!button)
        return;
    char class_name[32] = {};
    GetClassNameA(button, class_name, sizeof class_name);
    check(lstrcmpiA(class_name, "Button") == 0, "class Button");
    check(GetDlgCtrlID(button) == 40001, "control id 40001");
    RECT r;
    GetWindowRect(button, &r);
    // From screen to client coordinates, in which the expected position is given; width and height
    // are unchanged by the move.
    MapWindowPoints(HWND_DESKTOP, settings, reinterpret_cast<POINT*>(&r), 2);
    check(r.left == 230 && r.top == 117 && r.right - r.left == 80 && r.bottom - r.top == 18,
          "button at (230, 117), 80 x 18: got (" + std::to_string(r.left) + ", " + std::to_string(r.top) + "), " +
              std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top));
    // Windows delivers a window's messages to the thread that created it, and this test handles
    // messages on the current one only.
    check(GetWindowThreadProcessId(button, nullptr) == GetCurrentThreadId(),
          "the button belongs to the editor's thread");
    const LONG style = GetWindowLongA(button, GWL_STYLE);
    // The low four bits of a button's style hold its type, and 0 is the plain push button; an
    // automatic check box, for example, has 3 there.
    check((style & (WS_CHILD | WS_VISIBLE)) == (WS_CHILD | WS_VISIBLE) && (style & 0x0F) == 0,
          "style WS_CHILD | WS_VISIBLE, a plain push button");

    HFONT font = reinterpret_cast<HFONT>(SendMessageA(button, WM_GETFONT, 0, 0));
    LOGFONTA lf{};
    check(font && GetObjectA(font, sizeof lf, &lf) == sizeof lf, "the button has a font");
    const char face[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";
    check(lf.lfHeight == 12 && lf.lfWeight == 500 && lf.lfCharSet == SHIFTJIS_CHARSET &&
              lf.lfQuality == PROOF_QUALITY && lf.lfPitchAndFamily == FF_MODERN,
          "font height 12, weight 500, Shift-JIS, proof quality, modern");
    // sizeof counts the terminator too, so 16 bytes are compared and a longer name with the same
    // beginning would not match.
    check(std::memcmp(lf.lfFaceName, face, sizeof face) == 0, "font face in code page 932");
    for (HWND control : editor_controls) {
        RECT c, overlap;
        GetWindowRect(control, &c);
        // The button's rectangle is read again because r was moved to client coordinates above,
        // while the control's is in screen coordinates.
        GetWindowRect(button, &r);
        check(!IntersectRect(&overlap, &c, &r), "the button covers none of the editor's controls");
    }
    // Possible only now that the plug-in has made the button. The call returns the procedure it
    // replaces, which the recording one needs for passing messages on.
    window.button_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recording_button_procedure)));

    struct press_case {
        // The host's answers to the two is_filter_active calls of one press, in that order.
        int first, second;
    };
    // Only 1 may empty the cache; the case with 2 shows that the plug-in compares with 1 and does
    // not accept just any nonzero answer.
    for (const press_case c : {press_case{1, 1}, press_case{0, 0}, press_case{2, 2}}) {
        const std::string what = "press with is_filter_active " + std::to_string(c.first) + ": ";
        // Fills the cache before the press. The records are cleared afterwards, so that they hold
        // nothing but what the press and the second filtering cause.
        filter_frame_4();
        host.fetches.clear();
        host.window_updates = 0;
        host.answers = {c.first, c.second};
        window.events.clear();
        // The button belongs to this thread, so the whole press, with the plug-in's handling of
        // it, is over when SendMessageA returns.
        SendMessageA(button, BM_CLICK, 0, 0);
        check(window.last_result == c.second, what + "returns the second answer");
        check(window.events == std::vector<std::string>{"WM_KILLFOCUS", "is_filter_active", "filter_window_update",
                                                         "is_filter_active"},
              what + "the button loses the focus, then the filter is asked, updated and asked again");
        // With the cache kept, frame 4 needs no fetch at all; once it has been emptied, the
        // pictures are fetched again, three in number.
        filter_frame_4();
        check(host.fetches.size() == (c.first == 1 ? 3u : 0u),
              what + "the cache is emptied exactly when the answer is 1");
    }
    // The editor's check box tells its parent as the button does; the plug-in must leave it alone.
    window.events.clear();
    // Back to -1, so that the 0 expected below proves the click did reach the plug-in.
    window.last_result = -1;
    HWND box = editor_controls.back();
    SendMessageW(box, BM_CLICK, 0, 0);
    // The click may take the focus from the button, which is allowed. Every other event is a
    // service call, so the two counts differ exactly when there was one: a lone WM_KILLFOCUS gives
    // 1 and 1, a service added to it 1 and 2.
    const bool services_called =
        std::count(window.events.begin(), window.events.end(), "WM_KILLFOCUS") != std::ssize(window.events);
    check(window.last_result == 0 && !services_called, "a click on the editor's check box is not the button's");
    // The second click undoes the first, so the screenshot shows the box unchecked, as the table
    // sets it.
    SendMessageW(box, BM_CLICK, 0, 0);
    check(SendMessageW(box, BM_GETCHECK, 0, 0) == BST_UNCHECKED, "the check box back as it was");
    SetFocus(settings);  // no focus frame in the picture

    check(host.faults.empty(), "no trap fired and every service got the host's arguments" +
                                   (host.faults.empty() ? std::string() : ": " + host.faults.front()));

    save_screenshot(settings, screenshot);
    check(host.window_message(settings, editor::WM_FILTER_EXIT_MESSAGE) == 0, "WM_FILTER_EXIT returns 0");
    // GetObjectA returns 0 for a handle that is no longer valid, so the handle saved before the
    // exit message shows whether the font was deleted.
    check(GetObjectA(font, sizeof lf, &lf) == 0, "the font was deleted");
    // The controls use editor_font, so they are destroyed with their window before the font is.
    DestroyWindow(settings);
    DeleteObject(editor_font);
    host.exit();
    the_host = nullptr;
}

// The table of the plug-in at path, loaded as the editor loads it.
void* load_table(const char* path, HMODULE& module)
{
    // Never unloaded, because the table's callbacks lie in the module and are called until the
    // program ends its tests.
    module = LoadLibraryA(path);
    check(module != nullptr, std::string("LoadLibraryA ") + path);
    // GetProcAddress's generic pointer goes through void* to the export's real type.
    void* address = module ? reinterpret_cast<void*>(GetProcAddress(module, "GetFilterTable")) : nullptr;
    auto* get_table = reinterpret_cast<void* (*)()>(address);
    check(get_table != nullptr, std::string("GetFilterTable exported by ") + path);
    if (!get_table)
        return nullptr;
    void* table = get_table();
    check(table == get_table(), "the same table every time");
    return table;
}

void check_export(void* table)
{
    // An empty string means success; anything else describes what went wrong and is added to the
    // message. run_random_sessions is read the same way.
    const std::string exports = run_export_sessions(table);
    check(exports.empty(), "an export after a preview is filtered from the new pictures" +
                               (exports.empty() ? std::string() : ": " + exports));
}

void check_sessions(void* table, int threads, const std::string& what)
{
    // A count of 0 or less stands for an unusable SORVANE_TEST_SESSIONS; it fails one check and no
    // session is run.
    const int count = session_count(RANDOM_SESSIONS);
    check(count > 0, "SORVANE_TEST_SESSIONS is a count from 1 to " + std::to_string(RANDOM_SESSIONS));
    if (count <= 0)
        return;
    const std::string sessions = run_random_sessions(table, 1, count, threads);
    check(sessions.empty(), std::to_string(count) + " random sessions against the reference model, " + what + ", " +
                                std::to_string(threads) + " threads" +
                                (sessions.empty() ? std::string() : ": " + sessions));
}

std::wstring version_string(const std::vector<char>& info, const std::wstring& translation, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = L"\\StringFileInfo\\" + translation + L"\\" + name;
    // A missing entry gives an empty string, which fails the comparisons with the expected texts
    // and the test for a description.
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || !value || length == 0)
        return L"";
    return static_cast<const wchar_t*>(value);
}

// The version the file's properties show, read through Windows' own version service.
void check_version_info(const char* path, const char* version)
{
    DWORD ignored = 0;
    // The size is 0 when the file has no version information; the vector is then empty and the
    // rest is skipped.
    std::vector<char> info(GetFileVersionInfoSizeA(path, &ignored));
    check(!info.empty() && GetFileVersionInfoA(path, 0, info.size(), info.data()), "version information read");
    if (info.empty())
        return;
    void* value = nullptr;
    UINT length = 0;
    unsigned major = 0, minor = 0, patch = 0;
    // Each 32-bit half holds two parts. For 1.2.3 the upper half must be 1 << 16 | 2 = 65538 and
    // the lower 3 << 16 = 196608, with the fourth part 0.
    std::sscanf(version, "%u.%u.%u", &major, &minor, &patch);
    const bool fixed = VerQueryValueW(info.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO);
    const auto* f = static_cast<const VS_FIXEDFILEINFO*>(value);
    // fixed comes first so that f is read only when the query succeeded and returned a full
    // structure.
    check(fixed && f->dwFileVersionMS == (major << 16 | minor) && f->dwFileVersionLS == patch << 16 &&
              f->dwProductVersionMS == f->dwFileVersionMS && f->dwProductVersionLS == f->dwFileVersionLS,
          std::string("file and product version ") + version);
    const bool translated = VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4;
    check(translated, "a translation");
    if (!translated)
        return;
    // Language and code page as four hex digits each, plus the terminator; together they name the
    // block of strings that version_string looks in.
    wchar_t translation[9];
    const auto* pair = static_cast<const WORD*>(value);
    std::swprintf(translation, 9, L"%04x%04x", pair[0], pair[1]);
    // Widened character by character, which is enough for digits and dots.
    const std::wstring wide_version(version, version + std::strlen(version));
    check(version_string(info, translation, L"FileVersion") == wide_version &&
              version_string(info, translation, L"ProductVersion") == wide_version,
          "the version in the strings");
    check(version_string(info, translation, L"ProductName") == L"Sorvane" &&
              version_string(info, translation, L"OriginalFilename") == L"Sorvane.auf" &&
              !version_string(info, translation, L"FileDescription").empty(),
          "the product's name, the file's own name and a description");
}

// The plug-in as the release archive holds it: loaded, its table, one session against the
// Linux build's output, its version as Windows reads it, and its settings window.
int check_shipped(char** argv)
{
    HMODULE module = nullptr;
    void* table = load_table(argv[2], module);
    if (table) {
        check_table(static_cast<const editor::filter_dll*>(table));
        check_export(table);
        const fixed_session::result session = fixed_session::run(table);
        const std::vector<char> linux_outputs = read_file(argv[4]);
        // The sizes are compared first, so memcmp never reads past the shorter of the two.
        check(session.faults.empty() && linux_outputs.size() == session.outputs.size() * sizeof(editor::pixel_yc) &&
                  std::memcmp(linux_outputs.data(), session.outputs.data(), linux_outputs.size()) == 0,
              "the fixed session's output equals the Linux build's");
        check_version_info(argv[2], argv[3]);
        check_settings_window(table, module, argv[5]);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The count is tested before argv[1] is read, and check_shipped relies on it for argv[2] to
    // argv[5].
    if (argc == 6 && std::strcmp(argv[1], "--shipped") == 0)
        return check_shipped(argv);
    if (argc != 5) {
        std::printf(
            "usage: windows_host_test PLUGIN.auf CAPPED_PLUGIN.auf LINUX_OUTPUT.bin SCREENSHOT.bmp\n"
            "       windows_host_test --shipped PLUGIN.auf VERSION LINUX_OUTPUT.bin SCREENSHOT.bmp\n");
        return 2;
    }
    HMODULE module = nullptr;
    void* table = load_table(argv[1], module);
    HMODULE capped_module = nullptr;
    void* capped_table = load_table(argv[2], capped_module);
    // If either plug-in fails to load, all further tests are skipped; the failed check from
    // load_table still makes the exit status 1.
    if (table && capped_table) {
        check_table(static_cast<const editor::filter_dll*>(table));
        check_export(table);

        // The capped build reads the cap at func_init, which every session calls. The output
        // must not depend on the thread count (0: no thread service).
        for (const char* cap : {"SORVANE_SIMD=scalar", "SORVANE_SIMD=sse2", "SORVANE_SIMD=avx2"}) {
            _putenv(cap);
            check_sessions(capped_table, 3, cap);
        }
        // With nothing after the equals sign _putenv removes the variable, so the sessions below
        // run without a cap in the environment.
        _putenv("SORVANE_SIMD=");
        for (const int threads : {0, 1, 2, 3, 8})
            check_sessions(table, threads, "the best level");

        const fixed_session::result session = fixed_session::run(table);
        check(session.faults.empty(), "the fixed session calls the host rightly" +
                                          (session.faults.empty() ? std::string() : ": " + session.faults.front()));
        const std::vector<char> linux_outputs = read_file(argv[3]);
        check(linux_outputs.size() == session.outputs.size() * sizeof(editor::pixel_yc) &&
                  std::memcmp(linux_outputs.data(), session.outputs.data(), linux_outputs.size()) == 0,
              "every output sample equals the Linux build's");

        check_settings_window(table, module, argv[4]);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}

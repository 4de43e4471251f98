// The Windows build of the plug-in, loaded and driven as the editor drives it, in a real
// window system: its table, its output against the Linux build's, and its settings window.
// Usage: windows_host_test PLUGIN.auf LINUX_OUTPUT.bin SCREENSHOT.bmp
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/windows/fixed_session.h"

namespace {

int passed = 0, failed = 0;

void check(bool ok, const std::string& what)
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

bool same_text(const char* text, const char* expected)
{
    return text && std::strcmp(text, expected) == 0;
}

void check_table(const FILTER_DLL* t)
{
    check(t->flag == 0x00084000, "flag");
    check(t->x == 320 && t->y == 160, "window size");
    check(same_text(t->name, "Sorvane"), "name");
    check(t->track_n == 4, "four sliders");
    const char* names[] = {"\x8b\x50\x93\x78L", "\x8b\x50\x93\x78H", "\x90\x46L", "\x90\x46H"};
    for (int i = 0; i < 4 && t->track_n == 4; ++i) {
        check(same_text(t->track_name[i], names[i]), "slider name " + std::to_string(i));
        check(t->track_default[i] == 5 && t->track_s[i] == 0 && t->track_e[i] == 10, "slider range " + std::to_string(i));
    }
    check(t->check_n == 1 && same_text(t->check_name[0], "\x8b\xad") && t->check_default[0] == 0, "check box");
    check(t->func_proc && t->func_init && t->func_exit && t->func_update && t->func_WndProc, "callbacks");
    check(!t->track && !t->check && !t->ex_data_ptr && !t->ex_data_size && !t->information && !t->exfunc &&
              !t->hwnd && !t->dll_hinst && !t->dll_path,
          "every other field zero");
}

std::vector<char> read_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The host's side for the settings window: answers to is_filter_active in turn, counted
// window updates and fetches.
struct window_host {
    FILTER filter{};
    EXFUNC exfunc{};
    int track[4] = {5, 5, 5, 5};
    int check_box[1] = {0};
    std::vector<int> answers;
    int updates = 0;
    int fetches = 0;
    std::vector<PIXEL_YC> frame = std::vector<PIXEL_YC>(32 * 8);
    FILTER_DLL* table = nullptr;
    BOOL last_result = -1;
};

window_host* the_host = nullptr;

PIXEL_YC* fetch(FILTER*, void*, int n, void*)
{
    ++the_host->fetches;
    fixed_session::paint(n, 32, 8, the_host->frame.data());
    return the_host->frame.data();
}

BOOL is_active(FILTER*)
{
    if (the_host->answers.empty())
        return 1;
    const int answer = the_host->answers.front();
    the_host->answers.erase(the_host->answers.begin());
    return answer;
}

BOOL window_update(FILTER*)
{
    ++the_host->updates;
    return 1;
}

void filter_frame_4()
{
    std::vector<PIXEL_YC> edit(32 * 8);
    FILTER_PROC_INFO info{};
    info.ycp_edit = edit.data();
    info.w = info.max_w = 32;
    info.h = info.max_h = 8;
    info.frame = 4;
    info.frame_n = 10;
    the_host->table->func_proc(&the_host->filter, &info);
}

// The settings window hands its messages to the plug-in, as the editor's does.
LRESULT CALLBACK settings_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_COMMAND && the_host) {
        the_host->last_result = the_host->table->func_WndProc(hwnd, message, wparam, lparam, nullptr, &the_host->filter);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Lets the window system draw what is queued.
void pump_messages(int milliseconds)
{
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

// What the screen shows of the window, as a BMP file.
void save_screenshot(HWND window, const char* path)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    pump_messages(300);
    RECT r;
    GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    const int stride = (w * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + stride * h;
    std::FILE* out = std::fopen(path, "wb");
    bool written = out && std::fwrite(&file, sizeof file, 1, out) == 1 &&
                   std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                   std::fwrite(pixels, stride, h, out) == static_cast<size_t>(h);
    if (out)
        written = std::fclose(out) == 0 && written;
    check(written, "screenshot written");
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

void check_settings_window(FILTER_DLL* table, HMODULE module, const char* screenshot)
{
    window_host host;
    the_host = &host;
    host.table = table;
    host.filter.track = host.track;
    host.filter.check = host.check_box;
    host.filter.exfunc = &host.exfunc;
    host.filter.dll_hinst = module;
    host.exfunc.get_ycp_filtering = fetch;
    host.exfunc.is_filter_active = is_active;
    host.exfunc.filter_window_update = window_update;
    table->func_init(&host.filter);

    WNDCLASSA window_class{};
    window_class.lpfnWndProc = settings_procedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = "SorvaneSettings";
    RegisterClassA(&window_class);
    RECT size{0, 0, 320, 160};
    AdjustWindowRect(&size, WS_OVERLAPPEDWINDOW, FALSE);
    HWND settings = CreateWindowExA(0, "SorvaneSettings", "Sorvane", WS_OVERLAPPEDWINDOW, 40, 40,
                                    size.right - size.left, size.bottom - size.top, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
    check(settings != nullptr, "settings window created");
    ShowWindow(settings, SW_SHOW);
    check(table->func_WndProc(settings, WM_FILTER_INIT, 0, 0, nullptr, &host.filter) == 0, "WM_FILTER_INIT returns 0");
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
    MapWindowPoints(HWND_DESKTOP, settings, reinterpret_cast<POINT*>(&r), 2);
    check(r.left == 230 && r.top == 117 && r.right - r.left == 80 && r.bottom - r.top == 18,
          "button at (230, 117), 80 x 18: got (" + std::to_string(r.left) + ", " + std::to_string(r.top) + "), " +
              std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top));
    const LONG style = GetWindowLongA(button, GWL_STYLE);
    check((style & (WS_CHILD | WS_VISIBLE)) == (WS_CHILD | WS_VISIBLE) && (style & 0x0F) == 0,
          "style WS_CHILD | WS_VISIBLE, a plain push button");

    HFONT font = reinterpret_cast<HFONT>(SendMessageA(button, WM_GETFONT, 0, 0));
    LOGFONTA lf{};
    check(font && GetObjectA(font, sizeof lf, &lf) == sizeof lf, "the button has a font");
    const char face[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";
    check(lf.lfHeight == 12 && lf.lfWeight == 500 && lf.lfCharSet == SHIFTJIS_CHARSET &&
              lf.lfQuality == PROOF_QUALITY && lf.lfPitchAndFamily == FF_MODERN,
          "font height 12, weight 500, Shift-JIS, proof quality, modern");
    check(std::memcmp(lf.lfFaceName, face, sizeof face) == 0, "font face in code page 932");

    struct press_case {
        int first, second;
    };
    for (const press_case c : {press_case{1, 1}, press_case{0, 0}, press_case{2, 2}}) {
        const std::string what = "press with is_filter_active " + std::to_string(c.first) + ": ";
        filter_frame_4();
        host.fetches = 0;
        host.updates = 0;
        host.answers = {c.first, c.second};
        SendMessageA(button, BM_CLICK, 0, 0);
        check(host.last_result == c.second, what + "returns the second answer");
        check(host.updates == 1, what + "the window is updated");
        filter_frame_4();
        check(host.fetches == (c.first == 1 ? 3 : 0), what + "the cache is emptied exactly when the answer is 1");
    }

    save_screenshot(settings, screenshot);
    check(table->func_WndProc(settings, WM_FILTER_EXIT, 0, 0, nullptr, &host.filter) == 0, "WM_FILTER_EXIT returns 0");
    check(GetObjectA(font, sizeof lf, &lf) == 0, "the font was deleted");
    DestroyWindow(settings);
    table->func_exit(&host.filter);
    the_host = nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::printf("usage: windows_host_test PLUGIN.auf LINUX_OUTPUT.bin SCREENSHOT.bmp\n");
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    check(module != nullptr, std::string("LoadLibraryA ") + argv[1]);
    // GetProcAddress's generic pointer goes through void* to the export's real type.
    void* address = module ? reinterpret_cast<void*>(GetProcAddress(module, "GetFilterTable")) : nullptr;
    auto get_table = reinterpret_cast<get_filter_table_fn>(address);
    check(get_table != nullptr, "GetFilterTable exported");
    if (get_table) {
        FILTER_DLL* table = get_table();
        check(table == get_table(), "the same table every time");
        check_table(table);

        const std::vector<PIXEL_YC> outputs = fixed_session::run(table);
        const std::vector<char> linux_outputs = read_file(argv[2]);
        check(linux_outputs.size() == outputs.size() * sizeof(PIXEL_YC) &&
                  std::memcmp(linux_outputs.data(), outputs.data(), linux_outputs.size()) == 0,
              "every output sample equals the Linux build's");

        check_settings_window(table, module, argv[3]);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}

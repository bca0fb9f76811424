#include "window_host.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "display.hpp"
#include "keymap.hpp"
#include "speaker_audio.hpp"
#include "stats.hpp"

namespace pc {
namespace {

using clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A pause that begins within this time after the previous pause's deadline
// counts from that deadline, so that drawing time and wake-up lateness do
// not add up over the frames; one that begins later counts from now.
constexpr auto recent = 10ms;

// Long pauses sleep in slices, so that a closed window or a blink is
// handled at once.
constexpr auto slice = 20ms;

struct sdl_deleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
template <typename T>
using sdl_ptr = std::unique_ptr<T, sdl_deleter>;

// SDL's video subsystem, held for as long as the window is.
class video_subsystem {
  public:
    video_subsystem() : ok_(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}
    ~video_subsystem() {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    video_subsystem(const video_subsystem&) = delete;
    video_subsystem& operator=(const video_subsystem&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_;
};

constexpr const char* no_display = "no display found (is DISPLAY set?)";

bool invisible_driver(const char* name) {
    return name != nullptr &&
           (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
}

// Whether OpenGL is drawn by the processor (as on a virtual display without
// a graphics card), asked of a hidden window of its own.
bool opengl_drawn_by_processor() {
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (probe == nullptr) return false;
    bool soft = false;
    if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
        using get_string = const unsigned char* (*)(unsigned);
        constexpr unsigned gl_renderer = 0x1F01;
        auto get = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
        const auto* name = get ? reinterpret_cast<const char*>(get(gl_renderer)) : nullptr;
        for (const char* kind : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
            if (name != nullptr && std::strstr(name, kind) != nullptr) soft = true;
        }
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(probe);
    return soft;
}

}  // namespace

struct window_host::impl {
    explicit impl(window_settings s) : settings(std::move(s)), epoch(clock::now()) {
        if (settings.script) script.emplace(*settings.script);
    }
    ~impl() {
        if (settings.stats) print_stats();
        audio.reset();
        graphics_texture.reset();
        text_texture.reset();
        renderer.reset();
        window.reset();
        video.reset();
        SDL_Quit();
    }
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    std::optional<std::string> open();
    void show(const display_view& view);
    void show_picture(std::span<const std::uint8_t> pixels);
    SDL_Rect picture_area(int& scale) const;
    void draw();
    void pump(keyboard& keys);
    void handle_key(const SDL_KeyboardEvent& e, keyboard& keys);
    void sleep_until(clock::time_point deadline, keyboard& keys);
    void blink_if_due();
    void redraw_text();
    bool cursor_on() const { return cursor_shown_at(clock::now() - epoch); }
    // When the cursor next blinks, after now.
    clock::time_point next_blink(clock::time_point now) const {
        return epoch + std::chrono::duration_cast<clock::duration>(next_cursor_change(now - epoch));
    }
    [[noreturn]] void close_program();
    void print_stats() const;

    window_settings settings;
    clock::time_point epoch;
    std::optional<key_script> script;

    std::unique_ptr<video_subsystem> video;
    sdl_ptr<SDL_Window> window;
    sdl_ptr<SDL_Renderer> renderer;
    sdl_ptr<SDL_Texture> graphics_texture;  // 640 x 480
    sdl_ptr<SDL_Texture> text_texture;      // 640 x 400
    std::unique_ptr<window::speaker_audio> audio;

    // What is shown: the graphics picture lives in its texture; the text
    // screen is kept so that the cursor can blink without the machine.
    bool graphics = false;
    bool shown_anything = false;
    std::vector<text_cell> text;
    int cursor_column = 1, cursor_row = 1;
    std::array<std::uint32_t, 16> palette = ega_palette;
    bool cursor_shown = false;
    std::vector<std::uint8_t> text_pixels =
        std::vector<std::uint8_t>(std::size_t(text_pixel_width) * text_pixel_height);

    // The picture as last put into its texture, to find the rows that change.
    std::vector<std::uint8_t> shown_pixels;
    std::array<std::uint32_t, 16> shown_palette{};
    std::vector<SDL_Rect> changed_rows;
    std::vector<SDL_Rect> changed_area;  // the same in the window
    // SDL's own renderer draws straight into the window, and what it drew
    // stays there: only the rows that changed are drawn again.
    bool draws_in_place = false;
    bool window_shows_picture = false;  // all of the texture, as drawn last

    // A key press that the keyboard map turned into a code itself: the text
    // input event that follows it is the same key and is dropped.
    bool drop_text = false;

    std::optional<clock::time_point> last_deadline;
    // When the picture shown just before a pause began to be shown: the pause
    // counts from there, so that showing it never makes a frame longer.
    std::optional<clock::time_point> presented_at;

    // Measurements for --stats.
    std::vector<host_time> present_times;
    std::vector<host_time> held_times;  // how long each tone was held
    std::optional<speaker_change> tone;
};

std::optional<std::string> window_host::impl::open() {
    if (window) return std::nullopt;
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Without a display SDL quietly picks a driver that shows nothing; the
    // user can still ask for one (the console's, say) by SDL_VIDEODRIVER.
    const bool driver_asked = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (!driver_asked && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return no_display;
    }
    video = std::make_unique<video_subsystem>();
    if (!video->ok()) {
        std::string reason = std::string("no display found (") + SDL_GetError() + ")";
        video.reset();
        return reason;
    }
    if (invisible_driver(SDL_GetCurrentVideoDriver()) && !driver_asked) {
        video.reset();
        return no_display;
    }

    int scale = settings.scale;
    if (scale <= 0) {
        SDL_Rect usable{0, 0, screen_width, screen_height};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
        scale = std::max(1, std::min(usable.w / screen_width, usable.h / screen_height));
    }
    // The window is made for the renderer it gets, so that SDL never has to
    // make it anew: OpenGL where a graphics card draws it, else SDL's own
    // drawing straight into the window, which costs the processor far less.
    Uint32 renderer_flags = 0;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (std::getenv("SDL_RENDER_DRIVER") == nullptr) {
        if (opengl_drawn_by_processor()) {
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            renderer_flags = SDL_RENDERER_SOFTWARE;
        } else {
            flags |= SDL_WINDOW_OPENGL;
        }
    }
    const int width = screen_width * scale, height = screen_height * scale;
    window.reset(SDL_CreateWindow("Pelmak", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                  height, flags));
    if (!window && (flags & SDL_WINDOW_OPENGL) != 0) {
        window.reset(SDL_CreateWindow("Pelmak", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      width, height, flags & ~Uint32{SDL_WINDOW_OPENGL}));
    }
    if (!window) return std::string("cannot open a window: ") + SDL_GetError();
    SDL_SetWindowMinimumSize(window.get(), screen_width, screen_height);
    renderer.reset(SDL_CreateRenderer(window.get(), -1, renderer_flags));
    if (!renderer) {
        window.reset();
        return std::string("cannot draw in the window: ") + SDL_GetError();
    }
    SDL_RendererInfo info{};
    draws_in_place = SDL_GetRendererInfo(renderer.get(), &info) == 0 &&
                     (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    graphics_texture.reset(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_RGB888,
                                             SDL_TEXTUREACCESS_STREAMING, screen_width,
                                             screen_height));
    text_texture.reset(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, text_pixel_width,
                                         text_pixel_height));
    if (!graphics_texture || !text_texture) {
        std::string reason = std::string("cannot draw in the window: ") + SDL_GetError();
        graphics_texture.reset();
        text_texture.reset();
        renderer.reset();
        window.reset();
        return reason;
    }
    SDL_StartTextInput();
    draw();
    if (settings.volume > 0)
        audio = std::make_unique<window::speaker_audio>(epoch, settings.volume);
    return std::nullopt;
}

namespace {

// Puts rows first to first + count - 1 of the picture into the texture.
void upload(SDL_Texture* texture, std::span<const std::uint8_t> indices, int width, int height,
            const std::array<std::uint32_t, 16>& palette, int first = 0, int count = -1) {
    if (count < 0) count = height;
    const SDL_Rect rows{0, first, width, count};
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, &rows, &pixels, &pitch) != 0) return;
    for (int y = 0; y < count; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                     std::ptrdiff_t(y) * pitch);
        const std::uint8_t* src = indices.data() + std::size_t(first + y) * std::size_t(width);
        for (int x = 0; x < width; ++x) row[x] = palette[src[x] & 15u];
    }
    SDL_UnlockTexture(texture);
}

}  // namespace

void window_host::impl::show(const display_view& view) {
    if (!window) return;
    graphics = view.graphics;
    palette = view.palette;
    shown_anything = true;
    if (graphics) {
        if (view.pixels.size() >= std::size_t(screen_width) * screen_height) {
            show_picture(view.pixels);
        }
        return;
    }
    text.assign(view.text.begin(), view.text.end());
    cursor_column = view.cursor_column;
    cursor_row = view.cursor_row;
    cursor_shown = cursor_on();
    redraw_text();
}

// Draws the text screen as last shown, with the cursor as it is now.
void window_host::impl::redraw_text() {
    display_view kept;
    kept.graphics = false;
    kept.palette = palette;
    kept.text = text;
    kept.cursor_column = cursor_column;
    kept.cursor_row = cursor_row;
    render_text_screen(kept, text_pixels, cursor_shown);
    upload(text_texture.get(), text_pixels, text_pixel_width, text_pixel_height, palette);
    draw();
}

void window_host::impl::show_picture(std::span<const std::uint8_t> pixels) {
    constexpr std::size_t width = screen_width;
    const std::size_t size = width * screen_height;
    if (!window_shows_picture || shown_pixels.size() != size || shown_palette != palette) {
        shown_pixels.assign(pixels.begin(), pixels.begin() + std::ptrdiff_t(size));
        shown_palette = palette;
        upload(graphics_texture.get(), shown_pixels, screen_width, screen_height, palette);
        draw();
        return;
    }
    // The bands of rows that changed, near ones joined.
    changed_rows.clear();
    for (int y = 0; y < screen_height; ++y) {
        const std::uint8_t* now = pixels.data() + std::size_t(y) * width;
        std::uint8_t* was = shown_pixels.data() + std::size_t(y) * width;
        if (std::memcmp(now, was, width) == 0) continue;
        std::memcpy(was, now, width);
        if (!changed_rows.empty() && y - (changed_rows.back().y + changed_rows.back().h) < 8) {
            changed_rows.back().h = y + 1 - changed_rows.back().y;
        } else {
            changed_rows.push_back({0, y, screen_width, 1});
        }
    }
    if (changed_rows.empty()) return;
    for (const SDL_Rect& band : changed_rows) {
        upload(graphics_texture.get(), shown_pixels, screen_width, screen_height, palette, band.y,
               band.h);
    }
    if (!draws_in_place) {
        draw();
        return;
    }
    int scale = 1;
    const SDL_Rect area = picture_area(scale);
    changed_area.clear();
    for (const SDL_Rect& band : changed_rows) {
        changed_area.push_back({area.x, area.y + band.y * scale, area.w, band.h * scale});
        SDL_RenderCopy(renderer.get(), graphics_texture.get(), &band, &changed_area.back());
    }
    // What SDL's renderer draws lands in the window's surface: only its
    // changed rows go to the display.
    if (SDL_RenderFlush(renderer.get()) != 0 ||
        SDL_UpdateWindowSurfaceRects(window.get(), changed_area.data(), int(changed_area.size())) !=
            0) {
        SDL_RenderPresent(renderer.get());
    }
}

void window_host::impl::blink_if_due() {
    if (!window || graphics || !shown_anything || cursor_on() == cursor_shown) return;
    cursor_shown = !cursor_shown;
    redraw_text();
}

SDL_Rect window_host::impl::picture_area(int& scale) const {
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer.get(), &width, &height) != 0) return {};
    // The largest whole scale that fits, the rest black bars; the text
    // screen fills the same 4:3 area, as on a monitor.
    scale = std::max(1, std::min(width / screen_width, height / screen_height));
    return {(width - screen_width * scale) / 2, (height - screen_height * scale) / 2,
            screen_width * scale, screen_height * scale};
}

void window_host::impl::draw() {
    SDL_Renderer* r = renderer.get();
    int scale = 1;
    const SDL_Rect area = picture_area(scale);
    if (area.w == 0) return;
    window_shows_picture = graphics && shown_anything;
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    if (shown_anything) {
        SDL_RenderCopy(r, graphics ? graphics_texture.get() : text_texture.get(), nullptr, &area);
    }
    SDL_RenderPresent(r);
}

void window_host::impl::close_program() {
    if (audio) audio->silence();
    throw program_exit{end_cause::closed, ""};
}

void window_host::impl::handle_key(const SDL_KeyboardEvent& e, keyboard& keys) {
    const auto press = window::map_key_press(e.keysym.scancode, e.keysym.sym, e.keysym.mod);
    drop_text = press.game_key.has_value();
    if (press.toggle_fullscreen) {
        const bool full = (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        draw();
        return;
    }
    // A key is stamped when SDL hands over its event.
    if (press.game_key && !script) keys.push(*press.game_key, clock::now() - epoch);
}

void window_host::impl::pump(keyboard& keys) {
    if (!video) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                close_program();
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) close_program();
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    draw();
                }
                break;
            case SDL_KEYDOWN:
                handle_key(e.key, keys);
                break;
            case SDL_AUDIODEVICEREMOVED:
                // The sound device went away (unplugged, or its output
                // failed): one warning, and the game plays on in silence.
                if (audio && audio->open() && e.adevice.iscapture == 0) {
                    audio.reset();
                    std::fputs("pelmak: no sound: the sound device was removed\n", stderr);
                }
                break;
            case SDL_TEXTINPUT:
                if (drop_text) {
                    drop_text = false;
                } else if (!script) {
                    for (std::uint8_t b : cp865_from_utf8(e.text.text))
                        keys.push(key::plain(b), clock::now() - epoch);
                }
                break;
            default:
                break;
        }
    }
}

void window_host::impl::sleep_until(clock::time_point deadline, keyboard& keys) {
    for (;;) {
        pump(keys);
        blink_if_due();
        const auto now = clock::now();
        if (now >= deadline) return;
        auto wake = std::min(deadline, now + slice);
        if (window && !graphics && shown_anything) wake = std::min(wake, next_blink(now));
        // Wakes for input too, so that a key is taken from SDL (and stamped)
        // when it comes; the last millisecond is slept exactly.
        const auto left = std::chrono::floor<std::chrono::milliseconds>(wake - now);
        if (video && left > 1ms) {
            SDL_WaitEventTimeout(nullptr, int(left.count()) - 1);
        } else {
            std::this_thread::sleep_until(wake);
        }
    }
}

// What only the window knows, after the run's own table: how pictures were
// shown and how long each tone was held.
void window_host::impl::print_stats() const {
    const auto ms = [](host_time t) {
        return std::chrono::duration<double, std::milli>(t).count();
    };
    const double present_median = ms(percentile(present_times, 0.5));
    const double present_p99 = ms(percentile(present_times, 0.99));
    const double held_median = ms(percentile(held_times, 0.5));
    const double held_p99 = ms(percentile(held_times, 0.99));
    SDL_RendererInfo info{};
    if (!renderer || SDL_GetRendererInfo(renderer.get(), &info) != 0) info.name = "none";
    std::fprintf(stderr, "pelmak: pictures: %zu by %s, shown in %.3f ms median, %.3f ms p99\n",
                 present_times.size(), info.name, present_median, present_p99);
    std::fprintf(stderr, "pelmak: tones: %zu, held %.3f ms median, %.3f ms p99\n",
                 held_times.size(), held_median, held_p99);
    if (const auto figures = audio ? audio->figures() : std::nullopt)
        std::fprintf(stderr, "pelmak: audio: %s\n", figures->describe().c_str());
}

window_host::window_host(window_settings settings)
    : impl_(std::make_unique<impl>(std::move(settings))) {}

window_host::~window_host() = default;

std::optional<std::string> window_host::open_display() {
    return impl_->open();
}

void window_host::present(const display_view& view) {
    const auto start = clock::now();
    impl_->presented_at = start;
    impl_->show(view);
    if (impl_->settings.stats) {
        impl_->present_times.push_back(clock::now() - start);
    }
}

host_time window_host::now() {
    return clock::now() - impl_->epoch;
}

void window_host::wait(std::chrono::milliseconds ms, keyboard& keys) {
    impl& s = *impl_;
    const auto start = s.presented_at.value_or(clock::now());
    s.presented_at.reset();
    const bool chained = s.last_deadline && start - *s.last_deadline <= recent;
    const auto deadline = (chained ? *s.last_deadline : start) + ms;
    // The sleep takes SDL's events up to the moment it returns.
    s.sleep_until(deadline, keys);
    s.last_deadline = deadline;
}

std::optional<host_time> window_host::last_deadline() const {
    if (!impl_->last_deadline) return std::nullopt;
    return *impl_->last_deadline - impl_->epoch;
}

void window_host::poll(keyboard& keys) {
    impl_->presented_at.reset();
    impl_->pump(keys);
    if (impl_->script) impl_->script->deliver_due(keys);
}

void window_host::wait_for_key(keyboard& keys, const display_view& view) {
    impl& s = *impl_;
    s.presented_at.reset();
    if (!s.window && !s.script) {
        // Nothing to type into without a window: open one now. (Otherwise
        // the machine has just shown what changed.)
        if (auto reason = s.open()) throw program_exit{end_cause::no_graphics, *reason};
        s.show(view);
    }
    if (s.script) {
        s.pump(keys);
        if (!s.script->deliver_next(keys)) {
            throw program_exit{end_cause::finished,
                               "the key file ran out while the game waited for a key"};
        }
        return;
    }
    for (;;) {
        s.pump(keys);
        if (!keys.empty()) return;
        s.blink_if_due();
        // A window is open here: wait for its events, or for the next blink.
        int timeout_ms = 250;
        if (!s.graphics) {
            const auto now = clock::now();
            timeout_ms =
                int(std::chrono::ceil<std::chrono::milliseconds>(s.next_blink(now) - now).count());
        }
        SDL_WaitEventTimeout(nullptr, std::max(1, timeout_ms));
    }
}

void window_host::speaker(const speaker_change& change) {
    impl& s = *impl_;
    if (s.audio) s.audio->change(change.at, change.divisor);
    if (!s.settings.stats) return;
    if (s.tone && change.divisor != s.tone->divisor) {
        s.held_times.push_back(change.at - s.tone->at);
        s.tone.reset();
    }
    if (!change.silent() && !s.tone) s.tone = change;
}

}  // namespace pc

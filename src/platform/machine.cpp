// The machine's life: pc::run makes one current for the body, and the present
// policy (show the picture only where the program yields, only when changed).
#include "machine.hpp"

#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {

machine* current_machine = nullptr;

// Makes a machine current for the length of a scope.
class current_scope {
  public:
    explicit current_scope(machine& m) : previous_(current_machine) { current_machine = &m; }
    ~current_scope() { current_machine = previous_; }
    current_scope(const current_scope&) = delete;
    current_scope& operator=(const current_scope&) = delete;

  private:
    machine* previous_;
};

void write_stdout(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int run(host& h, const std::function<int()>& body, output_sink out, machine_observers observers) {
    if (!out) out = write_stdout;
    auto m = std::make_unique<machine>(h, std::move(out), std::move(observers));
    current_scope scope(*m);
    try {
        return body();
    } catch (const program_exit& e) {
        if (!e.reason.empty()) std::fprintf(stderr, "pelmak: %s\n", e.reason.c_str());
        return e.status;
    }
}

machine& current() {
    if (!current_machine) {
        std::fputs("pelmak: a PC service was called outside pc::run\n", stderr);
        std::abort();
    }
    return *current_machine;
}

machine::machine(pc::host& h, output_sink out, machine_observers observers)
    : host_(h),
      out_(std::move(out)),
      observers_(std::move(observers)),
      pixels_(static_cast<std::size_t>(screen_width) * screen_height, 0),
      text_(static_cast<std::size_t>(text_columns) * text_rows) {}

std::array<std::uint32_t, 16> machine::palette() const {
    std::array<std::uint32_t, 16> p = ega_palette;
    p[0] = ega_palette[static_cast<std::size_t>(background_)];
    return p;
}

display_view machine::view() const {
    display_view v;
    v.graphics = graphics_;
    v.pixels = pixels_;
    v.palette = palette();
    v.text = text_;
    v.cursor_column = cursor_column_;
    v.cursor_row = cursor_row_;
    v.version = version_;
    return v;
}

void machine::present_if_changed() {
    if (version_ == presented_version_) return;
    presented_version_ = version_;
    host_.present(view());
    if (observers_.stats) observers_.stats->present(host_.now());
}

}  // namespace pc

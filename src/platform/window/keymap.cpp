#include "keymap.hpp"

#include <array>

namespace pc::window {
namespace {

// The characters of code page 865's upper half that a keyboard can type
// (letters, currency and a few signs); 0 where a byte is box drawing.
constexpr std::array<char32_t, 128> cp865_upper = {
    // 0x80
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    // 0x90
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'ø', U'£', U'Ø', U'₧', U'ƒ',
    // 0xA0
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'¤',
    // 0xB0 to 0xDF: box drawing and blocks
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xE0
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    // 0xF0
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', 0xA0};

std::optional<std::uint8_t> cp865_byte(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
    if (c < 0x80) return std::nullopt;
    for (std::size_t i = 0; i < cp865_upper.size(); ++i) {
        if (cp865_upper[i] == c) return static_cast<std::uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

// PC scan codes of the keys that arrive as 0 and a scan code.
std::optional<std::uint8_t> extended_scan(SDL_Scancode s) {
    switch (s) {
        case SDL_SCANCODE_UP:
            return 72;
        case SDL_SCANCODE_LEFT:
            return 75;
        case SDL_SCANCODE_RIGHT:
            return 77;
        case SDL_SCANCODE_DOWN:
            return 80;
        case SDL_SCANCODE_HOME:
            return 71;
        case SDL_SCANCODE_END:
            return 79;
        case SDL_SCANCODE_PAGEUP:
            return 73;
        case SDL_SCANCODE_PAGEDOWN:
            return 81;
        case SDL_SCANCODE_INSERT:
            return 82;
        case SDL_SCANCODE_DELETE:
            return 83;
        case SDL_SCANCODE_F12:
            return 134;
        default:
            break;
    }
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) {
        return static_cast<std::uint8_t>(59 + (s - SDL_SCANCODE_F1));
    }
    return std::nullopt;
}

std::optional<std::uint8_t> keypad_digit(SDL_Scancode s) {
    if (s == SDL_SCANCODE_KP_0) return '0';
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) {
        return static_cast<std::uint8_t>('1' + (s - SDL_SCANCODE_KP_1));
    }
    return std::nullopt;
}

std::optional<std::uint8_t> number_row_digit(SDL_Scancode s) {
    if (s == SDL_SCANCODE_0) return '0';
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) {
        return static_cast<std::uint8_t>('1' + (s - SDL_SCANCODE_1));
    }
    return std::nullopt;
}

}  // namespace

key_press map_key_press(SDL_Scancode scancode, SDL_Keycode sym, std::uint16_t modifiers) {
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
    if (scancode == SDL_SCANCODE_F11 || (alt && enter)) return {std::nullopt, true};
    if (enter) return {key::plain(13)};

    switch (scancode) {
        case SDL_SCANCODE_ESCAPE:
            return {key::plain(27)};
        case SDL_SCANCODE_BACKSPACE:
            return {key::plain(8)};
        case SDL_SCANCODE_TAB:
            return {key::plain(9)};
        default:
            break;
    }
    if (auto d = keypad_digit(scancode)) return {key::plain(*d)};
    if (scancode == SDL_SCANCODE_KP_PERIOD && (modifiers & KMOD_NUM) == 0) return {key::ext(83)};
    if (auto scan = extended_scan(scancode)) return {key::ext(*scan)};

    // The number row gives its digit unless Shift or AltGr choose another
    // character of the layout, which then arrives as text.
    if (auto d = number_row_digit(scancode)) {
        if ((modifiers & (KMOD_SHIFT | KMOD_MODE | KMOD_RALT)) == 0) return {key::plain(*d)};
        return {};
    }
    // Ctrl and a letter: the control code, as on the PC.
    if ((modifiers & KMOD_CTRL) != 0 && !alt && sym >= SDLK_a && sym <= SDLK_z) {
        return {key::plain(static_cast<std::uint8_t>(sym - SDLK_a + 1))};
    }
    return {};
}

std::vector<std::uint8_t> text_to_cp865(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 1;
        char32_t c = lead;
        if (lead >= 0xF0) {
            length = 4;
            c = lead & 0x07u;
        } else if (lead >= 0xE0) {
            length = 3;
            c = lead & 0x0Fu;
        } else if (lead >= 0xC0) {
            length = 2;
            c = lead & 0x1Fu;
        } else if (lead >= 0x80) {
            c = 0xFFFD;  // a stray continuation byte
        }
        bool valid = i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0u) == 0x80u;
            c = (c << 6) | (next & 0x3Fu);
        }
        if (!valid) {
            c = 0xFFFD;
            length = 1;
        }
        if (auto b = cp865_byte(c)) out.push_back(*b);
        i += length;
    }
    return out;
}

}  // namespace pc::window

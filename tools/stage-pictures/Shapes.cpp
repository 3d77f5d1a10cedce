/*
 * Turns the layout tables' shape lists into Cairo paths and their colour values into Cairo
 * sources. addShapesPath walks an array of one-entry objects and dispatches on each key. It reads
 * every argument through number, so a short or non-numeric argument list throws. Each shape
 * becomes one closed sub-path added to the current path; nothing is filled or stroked here.
 * tableColour resolves a colour value to packed ARGB, and setSourceArgb unpacks that into Cairo's
 * 0..1 channels.
 */
#include "tools/stage-pictures/Shapes.h"

#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>

namespace hqz::stagepictures {

namespace {

double number(const nlohmann::json& a, size_t i)
{
    // The error message carries the whole argument list, so a bad shape can be found in the
    // tables.
    if (!a.is_array() || i >= a.size() || !a[i].is_number())
        throw std::runtime_error("shape needs a number at " + std::to_string(i) + ": " + a.dump());
    return a[i].get<double>();
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // The radius is capped at half the shorter side so the four corner arcs cannot overlap. For
    // example, w 10, h 4 and r 5 give r 2, which leaves straight sides of 6 and 0.
    r = std::min(r, std::min(w, h) / 2);
    const double pi = std::numbers::pi;
    cairo_new_sub_path(cr);
    // The corners are traced clockwise from top-right in y-down space. cairo_arc joins each arc's
    // start to the previous arc's end with a line, and those lines are the straight sides.
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

} // namespace

void addShapesPath(cairo_t* cr, const nlohmann::json& shapes)
{
    const double pi = std::numbers::pi;
    for (const auto& shape : shapes) {
        if (!shape.is_object() || shape.size() != 1)
            throw std::runtime_error("a shape is a table with one entry: " + shape.dump());
        const std::string kind = shape.begin().key();
        const nlohmann::json& a = shape.begin().value();
        if (kind == "rrect") {
            roundedRect(cr, number(a, 0), number(a, 1), number(a, 2), number(a, 3), number(a, 4));
        } else if (kind == "ellipse") {
            const double w = number(a, 2), h = number(a, 3);
            // The arc is transformed as it is added, so the unit circle becomes a w by h ellipse
            // centred in its box. Restoring then returns the caller's matrix but leaves the path
            // alone, because the path is not part of the saved state.
            cairo_save(cr);
            cairo_translate(cr, number(a, 0) + w / 2, number(a, 1) + h / 2);
            cairo_scale(cr, w / 2, h / 2);
            cairo_new_sub_path(cr);
            cairo_arc(cr, 0, 0, 1, 0, 2 * pi);
            cairo_close_path(cr);
            cairo_restore(cr);
        } else if (kind == "circle") {
            cairo_new_sub_path(cr);
            cairo_arc(cr, number(a, 0), number(a, 1), number(a, 2), 0, 2 * pi);
            cairo_close_path(cr);
        } else if (kind == "sector") {
            // Angles clockwise from straight up; Cairo's are clockwise from three o'clock.
            const double cx = number(a, 0), cy = number(a, 1), r1 = number(a, 2), r2 = number(a, 3);
            // For example, a start of 0 (straight up) becomes -pi/2, which is Cairo's twelve
            // o'clock, and 90 becomes 0, which is three o'clock.
            const double a0 = (number(a, 4) - 90) * pi / 180, a1 = (number(a, 5) - 90) * pi / 180;
            cairo_new_sub_path(cr);
            // The outer arc runs forward and the inner arc runs backward. Cairo draws a line to
            // each arc's start, which gives one radial edge, and close_path gives the other.
            cairo_arc(cr, cx, cy, r2, a0, a1);
            cairo_arc_negative(cr, cx, cy, r1, a1, a0);
            cairo_close_path(cr);
        } else if (kind == "poly") {
            // The list needs an even count of at least six numbers, which is at least three x, y
            // pairs.
            if (!a.is_array() || a.size() < 6 || a.size() % 2)
                throw std::runtime_error("poly needs at least three points: " + a.dump());
            cairo_new_sub_path(cr);
            // After cairo_new_sub_path there is no current point, so the first line_to acts as a
            // move_to.
            for (size_t i = 0; i < a.size(); i += 2)
                cairo_line_to(cr, number(a, i), number(a, i + 1));
            cairo_close_path(cr);
        } else {
            throw std::runtime_error("unknown shape \"" + kind + "\"");
        }
    }
}

std::uint32_t tableColour(const nlohmann::json& value)
{
    // The editor's palette (the frame script defines the same names and values).
    static const std::map<std::string, std::uint32_t> palette = {
        {"stringsColor", 0xFFF90047u},    {"brassColor", 0xFFF9C432u}, {"percussionColor", 0xFF05E0A7u},
        {"woodwindColor", 0xFF3869FFu},   {"harpColor", 0xFFFFA261u},  {"pianoColor", 0xFFFFFFFFu},
        {"vocalColor", 0xFF67CCFAu},      {"mainBGColor", 0xFF010D21u}, {"brightBGColor", 0xFFBBDAFFu},
        {"secondaryBGColor", 0xFF172C42u}, {"separatorColor", 0xFF25334Du}};
    // An integer is taken as packed 0xAARRGGBB, and only its low 32 bits are kept. A float is
    // neither an integer nor an object, so it falls through to the throw.
    if (value.is_number_integer())
        return static_cast<std::uint32_t>(value.get<std::int64_t>());
    // Bare names arrive from the table reader as {"name": ...} and must be in the palette.
    if (value.is_object() && value.contains("name")) {
        const auto it = palette.find(value["name"].get<std::string>());
        if (it != palette.end())
            return it->second;
    }
    throw std::runtime_error("unknown colour " + value.dump());
}

void setSourceArgb(cairo_t* cr, std::uint32_t argb, double alphaFactor)
{
    // alphaFactor scales only the alpha. For example, 0x80FF0000 with a factor of 0.5 gives red 1,
    // green 0, blue 0 and alpha 128/255 * 0.5, about 0.25.
    cairo_set_source_rgba(cr, ((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0,
                          ((argb >> 24) & 255) / 255.0 * alphaFactor);
}

} // namespace hqz::stagepictures

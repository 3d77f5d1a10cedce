// stage-pictures: draws the editor's stage pictures at build time from the layout tables the editor
// script runs (stage-sections.nut): the section pictures (transparent outside each section), the layout
// backgrounds, the gallery's buttons and the gallery's views of the synthetic hall.
//
//   stage-pictures <stage-sections.nut> <output folder>
//
// Writes <picture>.png for every section picture and layout background, gallery_close.png,
// gallery_forward.png, gallery_back.png, and TQ-Stage-Reverb-1.jpg .. TQ-Stage-Reverb-10.jpg.

#include "tools/stage-pictures/HallViews.h"
#include "tools/stage-pictures/Shapes.h"
#include "tools/stage-pictures/TableReader.h"

#include <cairo.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace hqz::stagepictures;
using nlohmann::json;

struct Surface
{
    Surface(int width, int height) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height))
    {
        cr = cairo_create(surface);
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error("cannot make a picture of " + std::to_string(width) + " x " + std::to_string(height));
    }
    ~Surface()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    void savePng(const std::filesystem::path& path) const
    {
        cairo_surface_flush(surface);
        if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error("cannot write " + path.string());
    }

    void saveJpeg(const std::filesystem::path& path, int quality) const
    {
        cairo_surface_flush(surface);
        tjhandle handle = tjInitCompress();
        if (!handle)
            throw std::runtime_error("no JPEG encoder");
        unsigned char* bytes = nullptr;
        unsigned long size = 0;
        // Cairo's ARGB32 is B, G, R, A in memory on little-endian machines.
        const int result = tjCompress2(handle, cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                                       cairo_image_surface_get_stride(surface), cairo_image_surface_get_height(surface),
                                       TJPF_BGRA, &bytes, &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
        std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(bytes, [](unsigned char* p) { tjFree(p); });
        tjDestroy(handle);
        if (result != 0)
            throw std::runtime_error("cannot encode " + path.string());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }

    cairo_surface_t* surface;
    cairo_t* cr;
};

// Scales of the pictures, in pixels per editor unit: the section pictures and buttons as the editor
// embeds them, the backgrounds at a smaller scale to keep the editor's memory down.
constexpr double sectionScale = 4.0;
constexpr double backgroundScale = 1.5;
constexpr double buttonScale = 4.0;
constexpr int galleryWidth = 1004, galleryHeight = 641;

const json& slot(const json& tables, const std::string& name)
{
    if (!tables.contains(name))
        throw std::runtime_error("the tables have no ::" + name);
    return tables[name];
}

// The colour of the first section that uses a picture.
std::uint32_t pictureColour(const json& tables, const std::string& picture)
{
    for (const auto& layout : slot(tables, "stageLayoutPictures"))
        for (const auto& section : slot(tables, layout["sections"].get<std::string>()))
            if (section["bitmap_name"] == picture)
                return tableColour(section["color"]);
    return 0xFFBBDAFFu;
}

void drawSectionPicture(const json& tables, const std::string& name, const json& picture, const std::filesystem::path& out)
{
    const double w = picture["size"][0].get<double>(), h = picture["size"][1].get<double>();
    Surface s(static_cast<int>(std::ceil(w * sectionScale)), static_cast<int>(std::ceil(h * sectionScale)));
    cairo_t* cr = s.cr;
    cairo_scale(cr, sectionScale, sectionScale);
    const std::uint32_t colour = pictureColour(tables, name);
    addShapesPath(cr, picture["shapes"]);
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, h);
    const double r = ((colour >> 16) & 255) / 255.0, g = ((colour >> 8) & 255) / 255.0, b = (colour & 255) / 255.0;
    cairo_pattern_add_color_stop_rgba(fill, 0, 0.35 + 0.65 * r, 0.35 + 0.65 * g, 0.35 + 0.65 * b, 1);
    cairo_pattern_add_color_stop_rgba(fill, 1, 0.75 * r, 0.75 * g, 0.75 * b, 1);
    cairo_set_source(cr, fill);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(fill);
    // A light rim just inside the edge (for single shapes; where shapes overlap it would cross the
    // picture).
    if (picture["shapes"].size() != 1) {
        cairo_new_path(cr);
        s.savePng(out / (name + ".png"));
        return;
    }
    cairo_save(cr);
    cairo_clip_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
    cairo_set_line_width(cr, 2.0);
    cairo_stroke(cr);
    cairo_restore(cr);
    cairo_new_path(cr);
    s.savePng(out / (name + ".png"));
}

// The point lies inside the rectangle (x0, y0)-(x1, y1) with corners rounded by the radius.
bool insideRoundedRect(double x, double y, double x0, double y0, double x1, double y1, double radius)
{
    if (x < x0 || y < y0 || x > x1 || y > y1)
        return false;
    const double cx = std::clamp(x, x0 + radius, x1 - radius), cy = std::clamp(y, y0 + radius, y1 - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

void drawBackground(const json& tables, const json& layout, const std::filesystem::path& out)
{
    const double w = layout["size"][0].get<double>(), h = layout["size"][1].get<double>();
    Surface s(static_cast<int>(std::ceil(w * backgroundScale)), static_cast<int>(std::ceil(h * backgroundScale)));
    cairo_t* cr = s.cr;
    cairo_scale(cr, backgroundScale, backgroundScale);
    setSourceArgb(cr, 0xFF010D21u);
    cairo_paint(cr);

    const json& sections = slot(tables, layout["sections"].get<std::string>());
    const json& pictures = slot(tables, "stagePictureShapes");

    // The stage floor: the layout's platform, lit from the front. Every section lies on it (checked here,
    // so that a table change that pushes a section off the platform fails the build). The floor boards
    // are drawn by the editor, on whole device pixels at every window scale.
    const json& platform = layout["platform"];
    const double x0 = platform[0].get<double>(), y0 = platform[1].get<double>();
    const double x1 = x0 + platform[2].get<double>(), y1 = y0 + platform[3].get<double>();
    const double radius = layout["radius"].get<double>();
    for (const auto& section : sections) {
        cairo_save(cr);
        cairo_translate(cr, section["position"][0].get<double>(), section["position"][1].get<double>());
        addShapesPath(cr, pictures[section["bitmap_name"].get<std::string>()]["shapes"]);
        cairo_restore(cr);
        bool inside = true;
        cairo_path_t* outline = cairo_copy_path_flat(cr);
        for (int i = 0; i < outline->num_data; i += outline->data[i].header.length)
            if (outline->data[i].header.type != CAIRO_PATH_CLOSE_PATH)
                inside = inside && insideRoundedRect(outline->data[i + 1].point.x, outline->data[i + 1].point.y, x0, y0, x1, y1, radius);
        cairo_path_destroy(outline);
        cairo_new_path(cr);
        if (!inside)
            throw std::runtime_error("section \"" + section["name"].get<std::string>() + "\" lies outside the platform of " +
                                     layout["picture"].get<std::string>());
    }
    const json floor = json::array({json{{"rrect", {x0, y0, x1 - x0, y1 - y0, radius}}}});
    addShapesPath(cr, floor);
    cairo_pattern_t* light = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgb(light, 0, 0.035, 0.075, 0.13);
    cairo_pattern_add_color_stop_rgb(light, 1, 0.075, 0.13, 0.20);
    cairo_set_source(cr, light);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(light);
    cairo_save(cr);
    cairo_clip_preserve(cr);
    setSourceArgb(cr, 0xFF25334Du);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    cairo_restore(cr);

    // Every section as a faint outline where its picture lies.
    for (const auto& section : sections) {
        const json& picture = pictures[section["bitmap_name"].get<std::string>()];
        cairo_save(cr);
        cairo_translate(cr, section["position"][0].get<double>(), section["position"][1].get<double>());
        const std::uint32_t colour = tableColour(section["color"]);
        addShapesPath(cr, picture["shapes"]);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        setSourceArgb(cr, colour, 0.10);
        cairo_fill(cr);
        // The outline of the shapes together: each shape's edge, with what lies inside another shape
        // cut away.
        cairo_push_group(cr);
        addShapesPath(cr, picture["shapes"]);
        setSourceArgb(cr, colour, 0.45);
        cairo_set_line_width(cr, 2.4);
        cairo_stroke(cr);
        addShapesPath(cr, picture["shapes"]);
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_fill(cr);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    s.savePng(out / (layout["picture"].get<std::string>() + ".png"));
}

void drawButton(const std::string& name, const std::filesystem::path& out)
{
    constexpr double size = 20;
    Surface s(static_cast<int>(size * buttonScale), static_cast<int>(size * buttonScale));
    cairo_t* cr = s.cr;
    cairo_scale(cr, buttonScale, buttonScale);
    setSourceArgb(cr, 0xFFBBDAFFu);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (name == "gallery_close") {
        cairo_move_to(cr, 4, 4);
        cairo_line_to(cr, 16, 16);
        cairo_move_to(cr, 16, 4);
        cairo_line_to(cr, 4, 16);
        cairo_stroke(cr);
    } else {
        const double dir = name == "gallery_forward" ? 1 : -1;
        cairo_move_to(cr, 10 - 4 * dir, 2.5);
        cairo_line_to(cr, 10 + 4.5 * dir, 10);
        cairo_line_to(cr, 10 - 4 * dir, 17.5);
        cairo_stroke(cr);
    }
    s.savePng(out / (name + ".png"));
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: stage-pictures <stage-sections.nut> <output folder>\n";
        return 2;
    }
    try {
        const json tables = readScriptTables(readFile(argv[1]));
        const std::filesystem::path out = argv[2];
        std::filesystem::create_directories(out);
        for (const auto& [name, picture] : slot(tables, "stagePictureShapes").items())
            drawSectionPicture(tables, name, picture, out);
        for (const auto& layout : slot(tables, "stageLayoutPictures"))
            drawBackground(tables, layout, out);
        for (const char* button : {"gallery_close", "gallery_forward", "gallery_back"})
            drawButton(button, out);
        for (int i = 0; i < hallViewCount; ++i) {
            Surface s(galleryWidth, galleryHeight);
            drawHallView(s.cr, galleryWidth, galleryHeight, i);
            s.saveJpeg(out / ("TQ-Stage-Reverb-" + std::to_string(i + 1) + ".jpg"), 88);
        }
    } catch (const std::exception& e) {
        std::cerr << "stage-pictures: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

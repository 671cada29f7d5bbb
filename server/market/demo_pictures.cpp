#include "market/demo_pictures.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>

namespace zorv::server::demo {

namespace {

constexpr int kSize = 240;

struct Point {
    double x, y;
};
using Shape = std::vector<Point>;

struct Rgb {
    std::uint8_t r, g, b;
};

// Silhouettes on a unit square, drawn as filled polygons.
const std::map<std::string, Shape>& shapes() {
    static const std::map<std::string, Shape> all = {
        {"top",
         {{0.38, 0.18},
          {0.44, 0.24},
          {0.50, 0.26},
          {0.56, 0.24},
          {0.62, 0.18},
          {0.80, 0.24},
          {0.95, 0.42},
          {0.84, 0.51},
          {0.76, 0.41},
          {0.76, 0.86},
          {0.24, 0.86},
          {0.24, 0.41},
          {0.16, 0.51},
          {0.05, 0.42},
          {0.20, 0.24}}},
        {"outer",
         {{0.40, 0.13},
          {0.50, 0.30},
          {0.60, 0.13},
          {0.80, 0.19},
          {0.93, 0.80},
          {0.82, 0.83},
          {0.74, 0.42},
          {0.75, 0.92},
          {0.25, 0.92},
          {0.26, 0.42},
          {0.18, 0.83},
          {0.07, 0.80},
          {0.20, 0.19}}},
        {"pants",
         {{0.30, 0.10}, {0.70, 0.10}, {0.75, 0.92}, {0.56, 0.92}, {0.50, 0.38}, {0.44, 0.92}, {0.25, 0.92}}},
        {"skirt", {{0.36, 0.18}, {0.64, 0.18}, {0.82, 0.80}, {0.18, 0.80}}},
        {"dress",
         {{0.40, 0.08},
          {0.46, 0.15},
          {0.54, 0.15},
          {0.60, 0.08},
          {0.67, 0.12},
          {0.64, 0.38},
          {0.84, 0.92},
          {0.16, 0.92},
          {0.36, 0.38},
          {0.33, 0.12}}},
        {"vest",
         {{0.38, 0.14},
          {0.50, 0.34},
          {0.62, 0.14},
          {0.72, 0.18},
          {0.70, 0.40},
          {0.74, 0.88},
          {0.26, 0.88},
          {0.30, 0.40},
          {0.28, 0.18}}},
    };
    return all;
}

const std::map<std::string, std::string>& kinds() {
    static const std::map<std::string, std::string> all = {
        {"셔츠", "top"},     {"블라우스", "top"}, {"티셔츠", "top"},       {"후드티", "top"},
        {"맨투맨", "top"},   {"니트", "top"},     {"가디건", "outer"},     {"자켓", "outer"},
        {"코트", "outer"},   {"점퍼", "outer"},   {"트렌치코트", "outer"}, {"조끼", "vest"},
        {"슬랙스", "pants"}, {"팬츠", "pants"},   {"스커트", "skirt"},     {"원피스", "dress"},
    };
    return all;
}

// The fixture's and the sandbox's colour names, with an English file name each.
const std::map<std::string, std::pair<std::string, Rgb>>& colours() {
    static const std::map<std::string, std::pair<std::string, Rgb>> all = {
        {"블랙", {"black", {0x2b, 0x2b, 0x2d}}},     {"화이트", {"white", {0xfa, 0xfa, 0xf8}}},
        {"아이보리", {"ivory", {0xf3, 0xeb, 0xd8}}}, {"베이지", {"beige", {0xd9, 0xc3, 0xa0}}},
        {"네이비", {"navy", {0x2e, 0x3a, 0x5c}}},    {"그레이", {"grey", {0x9a, 0x9c, 0xa0}}},
        {"카키", {"khaki", {0x7a, 0x7a, 0x4e}}},     {"브라운", {"brown", {0x7b, 0x51, 0x36}}},
        {"소라", {"skyblue", {0xa8, 0xcc, 0xe8}}},   {"핑크", {"pink", {0xf2, 0xb8, 0xc6}}},
        {"차콜", {"charcoal", {0x4a, 0x4c, 0x52}}},  {"오트밀", {"oatmeal", {0xe3, 0xd8, 0xc6}}},
    };
    return all;
}

bool inside(const Shape& shape, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = shape.size() - 1; i < shape.size(); j = i++) {
        const Point& a = shape[i];
        const Point& b = shape[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

Shape scaled(const Shape& shape, double factor) {
    double cx = 0, cy = 0;
    for (const Point& p : shape)
        cx += p.x, cy += p.y;
    cx /= shape.size();
    cy /= shape.size();
    Shape out;
    for (const Point& p : shape)
        out.push_back({cx + (p.x - cx) * factor, cy + (p.y - cy) * factor});
    return out;
}

void appendChunk(std::string& png, const char* type, const std::string& data) {
    auto be32 = [&](std::uint32_t v) {
        for (int i = 3; i >= 0; --i)
            png += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    be32(static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    be32(static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string encodePng(const std::vector<Rgb>& pixels) {
    std::string raw;
    raw.reserve(kSize * (kSize * 3 + 1));
    for (int y = 0; y < kSize; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < kSize; ++x) {
            const Rgb& p = pixels[y * kSize + x];
            raw += static_cast<char>(p.r);
            raw += static_cast<char>(p.g);
            raw += static_cast<char>(p.b);
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("cannot compress a picture");
    packed.resize(size);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    for (std::uint32_t v : {std::uint32_t(kSize), std::uint32_t(kSize)})
        for (int i = 3; i >= 0; --i)
            header += static_cast<char>((v >> (8 * i)) & 0xff);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

Rgb mix(Rgb a, Rgb b, double t) {
    auto m = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
    };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

std::string draw(const Shape& shape, Rgb colour) {
    const Rgb background{0xf4, 0xf1, 0xec};
    // A darker rim, so white garments stand out from the background too.
    const Rgb rim = mix(colour, Rgb{0x30, 0x30, 0x30}, 0.45);
    const Shape outline = scaled(shape, 1.035);
    std::vector<Rgb> pixels(kSize * kSize);
    constexpr int kSamples = 2; // per axis: smooth edges
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            double r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double u = (x + (sx + 0.5) / kSamples) / kSize;
                    const double v = (y + (sy + 0.5) / kSamples) / kSize;
                    Rgb c = background;
                    if (inside(shape, u, v))
                        c = mix(colour, Rgb{0xff, 0xff, 0xff}, 0.10 * (1.0 - v)); // light from above
                    else if (inside(outline, u, v))
                        c = rim;
                    r += c.r, g += c.g, b += c.b;
                }
            constexpr double n = kSamples * kSamples;
            pixels[y * kSize + x] = {static_cast<std::uint8_t>(std::lround(r / n)),
                                     static_cast<std::uint8_t>(std::lround(g / n)),
                                     static_cast<std::uint8_t>(std::lround(b / n))};
        }
    return encodePng(pixels);
}

} // namespace

std::string pictureName(const std::string& item, const std::string& colour) {
    const auto kind = kinds().find(item);
    const auto tint = colours().find(colour);
    return (kind == kinds().end() ? std::string("top") : kind->second) + "-" +
           (tint == colours().end() ? std::string("grey") : tint->second.first) + ".png";
}

std::string pictureUrl(const std::string& publicUrl, const std::string& item, const std::string& colour) {
    return publicUrl + kPicturePath + pictureName(item, colour);
}

const std::vector<std::string>& pictureNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& [kind, shape] : shapes())
            for (const auto& [korean, tint] : colours())
                out.push_back(kind + "-" + tint.first + ".png");
        std::sort(out.begin(), out.end());
        return out;
    }();
    return names;
}

std::optional<std::string> drawPicture(const std::string& name) {
    for (const auto& [kind, shape] : shapes())
        for (const auto& [korean, tint] : colours())
            if (name == kind + "-" + tint.first + ".png")
                return draw(shape, tint.second);
    return std::nullopt;
}

std::filesystem::path pictureFolder(const std::filesystem::path& dataDir) {
    return dataDir / "pictures" / "demo";
}

void writePictures(const std::filesystem::path& dataDir) {
    const auto folder = pictureFolder(dataDir);
    std::filesystem::create_directories(folder);
    for (const std::string& name : pictureNames()) {
        const auto path = folder / name;
        if (std::filesystem::exists(path))
            continue;
        // Written whole under another name first: a reader never sees half a picture.
        const auto partial = folder / (name + ".partial");
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out << *drawPicture(name);
            if (!out)
                throw std::runtime_error("cannot write " + partial.string());
        }
        std::filesystem::rename(partial, path);
    }
}

} // namespace zorv::server::demo

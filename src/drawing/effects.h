// The outline and shadow over any text that can give its coverage: laid-out
// text as it always was, and rotated text (drawing/rotated.h).
#ifndef IMGTEXT_DRAWING_EFFECTS_H
#define IMGTEXT_DRAWING_EFFECTS_H

#include "drawing/drawing.h"
#include "drawing/planes.h"
#include "image/image.h"
#include "image/paint.h"
#include "text/glyph_cache.h"

namespace imgtext {

// The fill's colour, premultiplied by its coverage, where colour glyphs
// make it vary.
struct premultiplied {
    float red, green, blue;
};

// The text as the effects see it.
class text_coverage {
public:
    // The picture's pixels its glyphs' bitmaps may touch (empty: none).
    virtual area ink() = 0;
    // Whether, after ink(), some glyph is drawn in its own colours.
    virtual bool has_colour() const { return false; }
    // Its coverage (0..1) over mask.at, glyphs joined as coverage is composed
    // (a + b - ab). With `colour` allocated (over the same area), the fill's
    // colour composed the same way: a colour glyph's own pixels, the text
    // colour elsewhere. False if memory ran out.
    virtual bool build(plane<float> &mask, plane<premultiplied> &colour) = 0;
    // Draws the text alone, as without effects. False if memory ran out.
    virtual bool fill(const rgba_image &image, const paint &colour) = 0;

protected:
    ~text_coverage() = default;
};

// The shadow, outline and fill of any such text, in two steps: prepare()
// makes all that does not depend on the picture's pixels (the glyphs'
// coverage, the outline's shape, the shadow's blur) for a picture of that
// size, on any thread; draw() then composites it onto the picture, shadow,
// outline, fill, in that order. Drawing returns IMGTEXT_OK, MEMORY with a
// message, or the glyphs' LIMIT once their work is over its budget (what
// was drawn by then stays: a step that failed in preparing draws nothing
// from there on). The text, effects and glyphs must outlive it.
class coverage_effects {
public:
    coverage_effects(text_coverage &text, const paint &colour, const text_effects &effects, glyph_cache &glyphs);
    ~coverage_effects();
    coverage_effects(const coverage_effects &) = delete;
    coverage_effects &operator=(const coverage_effects &) = delete;
    void prepare(int64_t width, int64_t height);
    imgtext_status draw(const rgba_image &image);

private:
    struct state;
    text_coverage &text_;
    paint colour_;
    const text_effects &effects_;
    glyph_cache &glyphs_;
    state *s_ = nullptr;
};

// Both steps at once.
imgtext_status draw_coverage_effects(const rgba_image &image, text_coverage &text, const paint &colour,
                                     const text_effects &effects, glyph_cache &glyphs);

// coverage_effects for laid-out text with its pen's start at (x, y).
class text_effects_drawing {
public:
    text_effects_drawing(const text_layout &layout, int64_t x, int64_t y, const paint &colour, line_align align,
                         const text_effects &effects, glyph_cache &glyphs);
    ~text_effects_drawing();
    text_effects_drawing(const text_effects_drawing &) = delete;
    text_effects_drawing &operator=(const text_effects_drawing &) = delete;
    void prepare(int64_t width, int64_t height);
    imgtext_status draw(const rgba_image &image);

private:
    struct parts;
    parts *p_;
};

// The pixels the glyphs of laid-out text placed with its box's corner at
// `at` may touch, as drawing it would place them (empty: none). False if
// their boxes took more than the request's glyph budget to find.
bool text_ink(const text_request &request, const text_layout &layout, box_origin at, area *ink);

// How far beyond its source a shadow blurred with standard deviation sigma
// reaches, in pixels.
int shadow_blur_reach(float sigma);

}  // namespace imgtext

#endif

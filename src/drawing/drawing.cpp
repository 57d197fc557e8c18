// Drawing operations: placing a measured text box on a picture by an anchor
// point or by gravity, and drawing it with its box, outline and shadow. The
// one pipeline behind both APIs.
#include <cstdint>
#include <new>

#include "drawing/drawing.h"
#include "drawing/effects.h"
#include "frame/errors.h"
#include "image/paint.h"
#include "text/glyph_cache.h"
#include "text/layout.h"
#include "text/render.h"

namespace imgtext {

namespace {

// Integer halving that truncates toward zero, as C division does, so a box
// larger than the image gets a negative origin.
int64_t centred_origin(int64_t outer, int64_t inner) { return (outer - inner) / 2; }

// Column (0 left, 1 middle, 2 right) and row (0 top, 1 middle, 2 bottom).
int column_of(imgtext_position p) { return static_cast<int>(p) % 3; }
int row_of(imgtext_position p) { return static_cast<int>(p) / 3; }

int64_t along_axis(int index, bool by_gravity, int64_t anchor, int64_t margin, int64_t outer, int64_t inner) {
    if (by_gravity) return index == 0 ? margin : index == 1 ? centred_origin(outer, inner) : outer - margin - inner;
    return index == 0 ? anchor : index == 1 ? anchor - inner / 2 : anchor - inner;
}

}  // namespace

box_origin place_box(const placement &where, int64_t image_width, int64_t image_height, int64_t w, int64_t h) {
    return {along_axis(column_of(where.position), where.by_gravity, where.x, where.margin, image_width, w),
            along_axis(row_of(where.position), where.by_gravity, where.y, where.margin, image_height, h)};
}

imgtext_status draw_text(const rgba_image &image, const text_request &request, const placement &where,
                         box_origin *origin, text_layout *result, float *size) {
    owned_layout laid_out;
    float size_used = 0.0f;
    const imgtext_status status = lay_out_request(request, &laid_out.layout, &size_used);
    if (status != IMGTEXT_OK) return status;
    const text_layout &layout = laid_out.layout;
    const box_origin at = place_box(where, image.width, image.height, layout.box_width, layout.box_height);
    const imgtext_status drawn = draw_laid_out_text(image, request, layout, at);
    if (drawn != IMGTEXT_OK) return drawn;
    if (origin) *origin = at;
    if (size) *size = size_used;
    if (result) {
        *result = layout;
        laid_out.layout = text_layout{};
    }
    return IMGTEXT_OK;
}

text_drawing::text_drawing(const text_request &request, const text_layout &layout, box_origin at)
    : request_(request), layout_(layout), at_(at), glyphs_(request.max_steps) {
    glyphs_.set_colour_glyphs(!request.layout.face.outlines_only, request.colour);
}

text_drawing::~text_drawing() { delete effects_; }

void text_drawing::prepare(int64_t width, int64_t height) {
    if (!request_.effects.any()) return;  // text alone is rasterised as it is drawn
    effects_ = new (std::nothrow)
        text_effects_drawing(layout_, at_.x, at_.y, request_.colour, request_.align, request_.effects, glyphs_);
    if (effects_) effects_->prepare(width, height);
}

imgtext_status text_drawing::draw(const rgba_image &image) {
    if (request_.box) {
        // The box's corner is padding outside the text box's.
        const int64_t p = request_.padding > 0 ? request_.padding : 0;
        if (request_.box_radius > 0.0f) {
            blend_rounded_rect(image, at_.x - p, at_.y - p, layout_.box_width + 2 * p, layout_.box_height + 2 * p,
                               request_.box_radius, request_.box_colour);
        } else {
            blend_rect(image, at_.x - p, at_.y - p, layout_.box_width + 2 * p, layout_.box_height + 2 * p,
                       request_.box_colour);
        }
    }
    if (request_.effects.any() && !effects_)
        return set_error(IMGTEXT_ERROR_MEMORY, "out of memory drawing the outline or shadow");
    if (effects_) return effects_->draw(image);
    render_layout(image, layout_, at_.x, at_.y, request_.colour, request_.align, glyphs_);
    if (glyphs_.over_budget()) return glyphs_.work_exceeded();
    return IMGTEXT_OK;
}

imgtext_status draw_laid_out_text(const rgba_image &image, const text_request &request, const text_layout &layout,
                                  box_origin at) {
    text_drawing drawing(request, layout, at);
    drawing.prepare(image.width, image.height);
    return drawing.draw(image);
}

}  // namespace imgtext

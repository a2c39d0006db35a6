// The modulate stage's texel-reading spans, compiled apart from the rest of the
// rasteriser so that the span instances build side by side.
#include "port/softgpu/softgpu_spans.h"

namespace softgpu::detail {

SpanFn SpanTexelModulate(const Pipeline& p) { return SpanTexel<Pipeline::kModulate>(p); }

}  // namespace softgpu::detail

// The decal stage's texel-reading spans, compiled apart from the rest of the
// rasteriser so that the span instances build side by side.
#include "port/softgpu/softgpu_spans.h"

namespace softgpu::detail {

SpanFn SpanTexelDecal(const Pipeline& p) { return SpanTexel<Pipeline::kDecal>(p); }

}  // namespace softgpu::detail

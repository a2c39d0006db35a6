// The modulate-alpha stage's texel-reading spans, compiled apart from the rest of the
// rasteriser so that the span instances build side by side.
#include "port/softgpu/softgpu_spans.h"

namespace softgpu::detail {

SpanFn SpanTexelModulateAlpha(const Pipeline& p) { return SpanTexel<Pipeline::kModulateAlpha>(p); }

}  // namespace softgpu::detail

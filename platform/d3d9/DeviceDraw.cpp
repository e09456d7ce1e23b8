// Drawing: triangles of pre-transformed vertices (D3DFVF_XYZRHW) with vertex
// colours and one texture stage, rasterised with Direct3D 9's rules (pixel
// centres on integer coordinates, the top-left fill convention, perspective-
// correct attributes), then the alpha test and alpha blending.

#include "platform/d3d9/DeviceInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vek::d3d9::detail {
namespace {

// One decoded vertex. Colours are floats from 0 to 255 so they can be interpolated; the defaults,
// opaque white diffuse and zero specular, apply when the vertex format lacks that element.
struct Vertex {
    double x = 0, y = 0, z = 0, rhw = 1;
    float diffuse[4] = {255, 255, 255, 255}; // r, g, b, a
    float specular[4] = {0, 0, 0, 0};
    float u = 0, v = 0;
};

// Byte offsets into one vertex of the caller's stream, with -1 for an element that is absent. The
// initial 16 bytes are the four position floats.
struct VertexLayout {
    size_t size = 16;
    int diffuse = -1;
    int specular = -1;
    int texcoord = -1; // offset of the stage's coordinate set
    int texcoordFloats = 0;
};

// Walks the elements in the fixed order of a flexible vertex format, adding up offsets. Position,
// diffuse and one set of two floats give diffuse at 16, the coordinates at 20 and a size of 28.
bool ParseLayout(DWORD fvf, DWORD texcoordIndex, VertexLayout& layout) {
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW || (fvf & D3DFVF_NORMAL)) return false;
    size_t offset = 16;
    // The point size is not used, but its four bytes must be stepped over or the later offsets
    // would be wrong.
    if (fvf & D3DFVF_PSIZE) offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        layout.diffuse = static_cast<int>(offset);
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        layout.specular = static_cast<int>(offset);
        offset += 4;
    }
    const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8) return false;
    for (DWORD i = 0; i < sets; ++i) {
        // Two bits per set, from bit 16 up, give its float count, and the codes are not in numeric
        // order: 0 means two floats, 1 three, 2 four and 3 one.
        static const int kFloats[4] = {2, 3, 4, 1};
        const int floats = kFloats[(fvf >> (16 + i * 2)) & 3];
        // Sets other than the selected one still add to the size. If the index names a set the
        // vertex does not have, the offset stays -1 and the vertex keeps u and v at 0.
        if (i == texcoordIndex) {
            layout.texcoord = static_cast<int>(offset);
            layout.texcoordFloats = floats;
        }
        offset += static_cast<size_t>(floats) * 4;
    }
    layout.size = offset;
    return true;
}

// Splits a colour into r, g, b, a order: 0x80FF4020 gives 255, 64, 32, 128. The type of the output
// array picks between this overload and the integer one.
void UnpackColor(DWORD argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 255);
    out[1] = static_cast<float>((argb >> 8) & 255);
    out[2] = static_cast<float>(argb & 255);
    out[3] = static_cast<float>(argb >> 24);
}

void UnpackColor(uint32_t argb, int out[4]) {
    out[0] = static_cast<int>((argb >> 16) & 255);
    out[1] = static_cast<int>((argb >> 8) & 255);
    out[2] = static_cast<int>(argb & 255);
    out[3] = static_cast<int>(argb >> 24);
}

// A colour channel from interpolated values, which wild vertices can make
// huge or undefined.
int ChannelByte(double value) {
    // Written as a negation so that NaN, for which every comparison is false, also ends up as 0.
    if (!(value >= 0.0)) return 0;
    // Large and infinite values must leave here, since converting them to int below would be
    // undefined.
    if (value >= 255.0) return 255;
    return static_cast<int>(std::floor(value + 0.5));
}

// The channels are not masked, so each must already be 0 to 255; a larger one would spill into its
// neighbour.
uint32_t PackColor(const int c[4]) {
    return (static_cast<uint32_t>(c[3]) << 24) | (static_cast<uint32_t>(c[0]) << 16) |
           (static_cast<uint32_t>(c[1]) << 8) | static_cast<uint32_t>(c[2]);
}

// Fields are read with memcpy because the caller's data and stride need not be aligned for floats
// or DWORDs.
Vertex ReadVertex(const uint8_t* p, const VertexLayout& layout) {
    Vertex v;
    float pos[4];
    std::memcpy(pos, p, 16);
    v.x = pos[0];
    v.y = pos[1];
    v.z = pos[2];
    v.rhw = pos[3];
    if (layout.diffuse >= 0) {
        DWORD c;
        std::memcpy(&c, p + layout.diffuse, 4);
        UnpackColor(c, v.diffuse);
    }
    if (layout.specular >= 0) {
        DWORD c;
        std::memcpy(&c, p + layout.specular, 4);
        UnpackColor(c, v.specular);
    }
    if (layout.texcoord >= 0) {
        std::memcpy(&v.u, p + layout.texcoord, 4);
        // A set of one float leaves v at 0, and the third and fourth floats of longer sets are
        // ignored.
        if (layout.texcoordFloats > 1) std::memcpy(&v.v, p + layout.texcoord + 4, 4);
    }
    return v;
}

// Maps any texel index to one inside 0 to size - 1, so Fetch can address memory with the result.
// The size must be positive.
int Address(int i, int size, DWORD mode, bool& border) {
    switch (mode) {
    case D3DTADDRESS_WRAP:
        // The remainder of a negative number is negative in C++, hence the second step: -1 with
        // size 4 gives -1, then 3.
        return ((i % size) + size) % size;
    case D3DTADDRESS_MIRROR: {
        // A period runs forwards and then back, repeating the edge texel. With size 4, index 4
        // gives 3, 7 gives 0, and -1 becomes 7 and so also 0.
        const int period = 2 * size;
        int m = ((i % period) + period) % period;
        return m < size ? m : period - 1 - m;
    }
    case D3DTADDRESS_BORDER:
        // The flag is only ever set, never cleared, so one flag can serve both axes. The index is
        // still clamped to stay valid.
        if (i < 0 || i >= size) border = true;
        return std::clamp(i, 0, size - 1);
    case D3DTADDRESS_MIRRORONCE:
        // Mirrors once about zero and clamps beyond that: with size 4, -1 gives 0, -3 gives 2 and
        // -10 becomes 9, then 3.
        if (i < 0) i = -i - 1;
        return std::min(i, size - 1);
    default: // clamp
        return std::clamp(i, 0, size - 1);
    }
}

// Reads a single texture level. The minification filter therefore only chooses between point and
// linear sampling, not between levels.
struct Sampler {
    SurfaceView view;
    int width = 0, height = 0;
    DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
    uint32_t border = 0;
    DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT;

    // Both axes are resolved first, since leaving the texture on either one is enough to return
    // the border colour.
    uint32_t Fetch(int x, int y) const {
        bool outside = false;
        const int ax = Address(x, width, addressU, outside);
        const int ay = Address(y, height, addressV, outside);
        if (outside) return border;
        return ReadArgb(*view.format, view.bits + static_cast<ptrdiff_t>(ay) * view.pitch +
                                          static_cast<ptrdiff_t>(ax) * view.format->bytesPerPixel);
    }

    // Callers' coordinates may be huge, infinite or undefined: texel positions are
    // kept where the integer arithmetic below is defined.
    static double Bounded(double t) {
        // The limit of 2^24 leaves ample room in an int for the neighbour at + 1 and for the sums
        // in Address. NaN and infinities become 0.
        if (!std::isfinite(t)) return 0.0;
        return std::clamp(t, -16777216.0, 16777216.0);
    }

    void Sample(float u, float v, bool minify, int out[4]) const {
        const DWORD filter = minify ? minFilter : magFilter;
        // Any filter other than linear, anisotropic included, is treated as point sampling: the
        // texel is the one that contains the position, so u 0.5 on a width of 4 reads texel 2.
        if (filter != D3DTEXF_LINEAR) {
            UnpackColor(Fetch(static_cast<int>(std::floor(Bounded(u * width))),
                              static_cast<int>(std::floor(Bounded(v * height)))),
                        out);
            return;
        }
        // Texel centres sit at half-integer positions.
        const double fx = Bounded(static_cast<double>(u) * width - 0.5),
                     fy = Bounded(static_cast<double>(v) * height - 0.5);
        // The whole part picks the upper left of four texels and the fraction weighs them. On a
        // width of 4, u 0.5 gives fx 1.5: texels 1 and 2, half each.
        const double x0 = std::floor(fx), y0 = std::floor(fy);
        const double wx = fx - x0, wy = fy - y0;
        const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
        int c00[4], c10[4], c01[4], c11[4];
        // Neighbours go through Fetch one by one, so addressing applies to each: with wrapping,
        // the left neighbour of texel 0 comes from the far edge.
        UnpackColor(Fetch(ix, iy), c00);
        UnpackColor(Fetch(ix + 1, iy), c10);
        UnpackColor(Fetch(ix, iy + 1), c01);
        UnpackColor(Fetch(ix + 1, iy + 1), c11);
        for (int i = 0; i < 4; ++i) {
            // Blends along x in both rows, then along y between them. Alpha is filtered just like
            // the colours, and the 0.5 rounds to the nearest value.
            const double top = c00[i] + (c10[i] - c00[i]) * wx;
            const double bottom = c01[i] + (c11[i] - c01[i]) * wx;
            out[i] = std::clamp(static_cast<int>(std::floor(top + (bottom - top) * wy + 0.5)), 0, 255);
        }
    }
};

// The device state for one draw call, filled once by DrawPrimitiveUP under the lock. Both drawing
// paths take their state from here and not from the device, so a new state must be added here to
// reach them.
struct Pipeline {
    SurfaceView target;
    // Right and bottom are exclusive. This is the only bound on pixel writes, so it must lie
    // inside the target.
    RECT clip{};
    DWORD cull = D3DCULL_CCW;
    bool flat = false;
    bool clipZ = true;
    // stage 0
    DWORD colorOp = D3DTOP_MODULATE, colorArg1 = D3DTA_TEXTURE, colorArg2 = D3DTA_CURRENT;
    DWORD alphaOp = D3DTOP_SELECTARG1, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_CURRENT;
    // Constant colours are unpacked once per call, as r, g, b, a from 0 to 255, the same order as
    // the pixel colours they are combined with.
    int textureFactor[4] = {};
    int stageConstant[4] = {};
    bool hasTexture = false;
    Sampler sampler;
    // output merger
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    int alphaRef = 0;
    bool blend = false;
    DWORD srcBlend = D3DBLEND_ONE, dstBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
    DWORD srcBlendAlpha = D3DBLEND_ONE, dstBlendAlpha = D3DBLEND_ZERO, blendOpAlpha = D3DBLENDOP_ADD;
    int blendFactor[4] = {};
    // Bits in the order of the channel arrays, so bit i guards channel i.
    DWORD writeMask = 0xF;
};

// The pixel's alpha is the left operand: GREATER with a reference of 0 passes any alpha but 0.
// Unknown functions pass, like ALWAYS.
bool Compare(DWORD func, int value, int ref) {
    switch (func) {
    case D3DCMP_NEVER:
        return false;
    case D3DCMP_LESS:
        return value < ref;
    case D3DCMP_EQUAL:
        return value == ref;
    case D3DCMP_LESSEQUAL:
        return value <= ref;
    case D3DCMP_GREATER:
        return value > ref;
    case D3DCMP_NOTEQUAL:
        return value != ref;
    case D3DCMP_GREATEREQUAL:
        return value >= ref;
    default:
        return true;
    }
}

// Resolves one stage argument to four channels. The caller uses the first three for the colour
// operation and the fourth for the alpha operation.
void Argument(DWORD selector, const int diffuse[4], const int texture[4], const int specular[4],
              const int factor[4], const int constant[4], int out[4]) {
    static const int kZero[4] = {0, 0, 0, 0};
    const int* source = diffuse;
    switch (selector & D3DTA_SELECTMASK) {
    case D3DTA_TEXTURE:
        source = texture;
        break;
    case D3DTA_TFACTOR:
        source = factor;
        break;
    case D3DTA_SPECULAR:
        source = specular;
        break;
    // No stage writes the temporary register here, so it reads as zero.
    case D3DTA_TEMP:
        source = kZero;
        break;
    case D3DTA_CONSTANT:
        source = constant;
        break;
    default: // diffuse, and the current colour, which is the diffuse one at stage 0
        break;
    }
    // The complement comes before the alpha replication, so with both flags an alpha of 200 gives
    // 55 in all four channels.
    for (int i = 0; i < 4; ++i)
        out[i] = (selector & D3DTA_COMPLEMENT) ? 255 - source[i] : source[i];
    if (selector & D3DTA_ALPHAREPLICATE) out[0] = out[1] = out[2] = out[3];
}

// Works on one channel at a time; current is the value that passes through when the operation is
// disabled.
int Operation(DWORD op, int a1, int a2, int current) {
    switch (op) {
    case D3DTOP_DISABLE:
        return current;
    case D3DTOP_SELECTARG2:
        return a2;
    case D3DTOP_MODULATE:
        // Here 255 stands for one, and 127 rounds the division to the nearest: 255 times 128 gives
        // back 128, and 128 times 128 gives 64.
        return (a1 * a2 + 127) / 255;
    default: // select-argument-1, and what the device cannot do (ValidateDevice says so)
        return a1;
    }
}

// Returns a weight from 0 to 255, with 255 for one. The destination flag says which side of the
// blend is asking, which matters only to the BOTH modes and the fallback.
int Factor(DWORD blend, int channel, const int src[4], const int dst[4], const int factor[4],
           bool destination) {
    switch (blend) {
    case D3DBLEND_ZERO:
        return 0;
    case D3DBLEND_ONE:
        return 255;
    case D3DBLEND_SRCCOLOR:
        return src[channel];
    case D3DBLEND_INVSRCCOLOR:
        return 255 - src[channel];
    case D3DBLEND_SRCALPHA:
        return src[3];
    case D3DBLEND_INVSRCALPHA:
        return 255 - src[3];
    case D3DBLEND_DESTALPHA:
        return dst[3];
    case D3DBLEND_INVDESTALPHA:
        return 255 - dst[3];
    case D3DBLEND_DESTCOLOR:
        return dst[channel];
    case D3DBLEND_INVDESTCOLOR:
        return 255 - dst[channel];
    case D3DBLEND_SRCALPHASAT:
        // The alpha channel gets weight one. Colours are held to the room left in the destination:
        // source alpha 200 over destination alpha 100 gives min(200, 155), that is 155.
        return channel == 3 ? 255 : std::min(src[3], 255 - dst[3]);
    case D3DBLEND_BOTHSRCALPHA:
        // When both sides use this mode their weights add up to 255.
        return destination ? 255 - src[3] : src[3];
    case D3DBLEND_BOTHINVSRCALPHA:
        return destination ? src[3] : 255 - src[3];
    case D3DBLEND_BLENDFACTOR:
        return factor[channel];
    case D3DBLEND_INVBLENDFACTOR:
        return 255 - factor[channel];
    default:
        // An unknown factor weighs the source as one and the destination as zero, which under
        // addition simply replaces the pixel.
        return destination ? 0 : 255;
    }
}

// Products are on a scale of 255 times 255, so the largest sum, 130050, easily fits an int. The
// division is left to the end to round only once.
int BlendChannel(DWORD op, int s, int sf, int d, int df) {
    int value = 0;
    switch (op) {
    case D3DBLENDOP_SUBTRACT:
        // Cut off at zero before the division, so that the result cannot become a negative
        // channel.
        value = std::max(0, s * sf - d * df);
        break;
    case D3DBLENDOP_REVSUBTRACT:
        value = std::max(0, d * df - s * sf);
        break;
    case D3DBLENDOP_MIN:
        // Minimum and maximum compare the plain channels and ignore both factors.
        return std::min(s, d);
    case D3DBLENDOP_MAX:
        return std::max(s, d);
    default:
        value = s * sf + d * df;
        break;
    }
    // For example, 200 at weight 128 over 100 at weight 127 sums to 38300, and (38300 + 127) / 255
    // gives 150. The limit is for sums whose weights add up to more than 255.
    return std::min(255, (value + 127) / 255);
}

// Twice the signed area of a, b and the point. With y down it is positive to the right of the
// direction of travel, which is the inner side of a clockwise triangle.
double Edge(const Vertex& a, const Vertex& b, double px, double py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// A pixel centre on an edge belongs to the triangle when the edge is a top
// or a left edge.
bool InsideEdge(double w, const Vertex& from, const Vertex& to) {
    if (w > 0) return true;
    if (w < 0) return false;
    // Going clockwise, left edges run upwards and top edges run to the right. Two triangles
    // sharing an edge cross it in opposite directions, so just one of them takes a pixel on it and
    // nothing is blended twice.
    const double dy = to.y - from.y, dx = to.x - from.x;
    return dy < 0 || (dy == 0 && dx > 0);
}

void RasterTriangle(const Pipeline& p, const Vertex& v0, const Vertex& v1, const Vertex& v2) {
    const Vertex* a = &v0;
    const Vertex* b = &v1;
    const Vertex* c = &v2;
    // Twice the signed area, by the same formula as Edge. It later divides the edge values, so a
    // zero or non-finite result must end the triangle here.
    double area = (b->x - a->x) * (c->y - a->y) - (c->x - a->x) * (b->y - a->y);
    if (!std::isfinite(area) || area == 0) return;
    // On screen (y down) a positive area runs clockwise.
    if ((p.cull == D3DCULL_CW && area > 0) || (p.cull == D3DCULL_CCW && area < 0)) return;
    // Both windings are brought to a positive area, as InsideEdge and the weights expect. Culling
    // has to come first, since the swap loses the original direction; a stays v0.
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }
    const double minX = std::min({a->x, b->x, c->x}), maxX = std::max({a->x, b->x, c->x});
    const double minY = std::min({a->y, b->y, c->y}), maxY = std::max({a->y, b->y, c->y});
    // Bounds are compared as doubles first: a triangle far off the target has
    // corners no LONG can hold.
    const double left = std::max<double>(std::ceil(minX), p.clip.left);
    // These bounds are inclusive, hence the - 1 on the exclusive clip edge. Corners from 10.3 to
    // 12.7 cover pixel centres 11 and 12.
    const double right = std::min<double>(std::floor(maxX), p.clip.right - 1);
    const double top = std::max<double>(std::ceil(minY), p.clip.top);
    const double bottom = std::min<double>(std::floor(maxY), p.clip.bottom - 1);
    // Past this point all four values lie inside the clip rectangle, so the conversions to LONG
    // fit and the pixel addresses stay on the target.
    if (!(left <= right) || !(top <= bottom)) return;
    const LONG x0 = static_cast<LONG>(left), x1 = static_cast<LONG>(right);
    const LONG y0 = static_cast<LONG>(top), y1 = static_cast<LONG>(bottom);

    bool minify = false;
    // The gradients ignore rhw and so are constant over the triangle; one filter choice serves all
    // its pixels.
    if (p.hasTexture) {
        // Texels per pixel, from the screen-space gradients of the coordinates.
        const double dudx = ((b->u - a->u) * (c->y - a->y) - (c->u - a->u) * (b->y - a->y)) / area;
        const double dudy = ((c->u - a->u) * (b->x - a->x) - (b->u - a->u) * (c->x - a->x)) / area;
        const double dvdx = ((b->v - a->v) * (c->y - a->y) - (c->v - a->v) * (b->y - a->y)) / area;
        const double dvdy = ((c->v - a->v) * (b->x - a->x) - (b->v - a->v) * (c->x - a->x)) / area;
        // The longer of the two steps, in texels, for one pixel to the right or down: 200 texels
        // drawn across 100 pixels give 2. The small margin below keeps an exact one-to-one picture
        // on the magnification filter despite rounding.
        const double rho = std::max(std::hypot(dudx * p.sampler.width, dvdx * p.sampler.height),
                                    std::hypot(dudy * p.sampler.width, dvdy * p.sampler.height));
        minify = rho > 1.0 + 1e-6;
    }

    const FormatInfo& targetFormat = *p.target.format;
    for (LONG py = y0; py <= y1; ++py) {
        uint8_t* row = p.target.bits + static_cast<ptrdiff_t>(py) * p.target.pitch;
        for (LONG px = x0; px <= x1; ++px) {
            // Each value belongs to the corner opposite its edge: w0 to a, w1 to b, w2 to c.
            // Together they sum to the area, so the weights below add up to one.
            const double w0 = Edge(*b, *c, px, py), w1 = Edge(*c, *a, px, py), w2 = Edge(*a, *b, px, py);
            if (!InsideEdge(w0, *b, *c) || !InsideEdge(w1, *c, *a) || !InsideEdge(w2, *a, *b)) continue;
            const double l0 = w0 / area, l1 = w1 / area, l2 = w2 / area;
            const double z = l0 * a->z + l1 * b->z + l2 * c->z;
            // Depth is linear on screen and is tested pixel by pixel, so a triangle that crosses
            // the range is cut without making new vertices. There is no depth buffer to compare
            // with.
            if (p.clipZ && (z < 0.0 || z > 1.0)) continue;
            // Perspective correction weighs each corner by its rhw and divides by the sum. Halfway
            // between corners with rhw 1 and 3, the terms are 0.5 and 1.5 and the final shares
            // 0.25 and 0.75.
            double q0 = l0 * a->rhw, q1 = l1 * b->rhw, q2 = l2 * c->rhw;
            double qs = q0 + q1 + q2;
            if (qs == 0 || !std::isfinite(qs)) { // no usable perspective: plain interpolation
                q0 = l0;
                q1 = l1;
                q2 = l2;
                qs = 1;
            }
            auto lerp = [&](double fa, double fb, double fc) { return (q0 * fa + q1 * fb + q2 * fc) / qs; };
            // With no texture bound, the texture argument keeps this value and reads as opaque
            // black.
            int diffuse[4], specular[4], texel[4] = {0, 0, 0, 255}, color[4];
            for (int i = 0; i < 4; ++i) {
                const double d = p.flat ? v0.diffuse[i] : lerp(a->diffuse[i], b->diffuse[i], c->diffuse[i]);
                const double s =
                    p.flat ? v0.specular[i] : lerp(a->specular[i], b->specular[i], c->specular[i]);
                diffuse[i] = ChannelByte(d);
                specular[i] = ChannelByte(s);
            }
            if (p.hasTexture)
                p.sampler.Sample(static_cast<float>(lerp(a->u, b->u, c->u)),
                                 static_cast<float>(lerp(a->v, b->v, c->v)), minify, texel);
            // A disabled colour operation ends the stage, so the alpha operation is skipped with
            // it and the diffuse alpha is used.
            if (p.colorOp == D3DTOP_DISABLE) {
                std::copy(diffuse, diffuse + 4, color);
            } else {
                int arg1[4], arg2[4];
                Argument(p.colorArg1, diffuse, texel, specular, p.textureFactor, p.stageConstant, arg1);
                Argument(p.colorArg2, diffuse, texel, specular, p.textureFactor, p.stageConstant, arg2);
                for (int i = 0; i < 3; ++i)
                    color[i] = Operation(p.colorOp, arg1[i], arg2[i], diffuse[i]);
                // The argument arrays are reused, which is fine as the colour channels are already
                // computed. The alpha operation may select quite different sources.
                Argument(p.alphaArg1, diffuse, texel, specular, p.textureFactor, p.stageConstant, arg1);
                Argument(p.alphaArg2, diffuse, texel, specular, p.textureFactor, p.stageConstant, arg2);
                color[3] = Operation(p.alphaOp, arg1[3], arg2[3], diffuse[3]);
            }
            // The test uses the stage's alpha, before blending, and a pixel that fails is neither
            // read nor written.
            if (p.alphaTest && !Compare(p.alphaFunc, color[3], p.alphaRef)) continue;
            uint8_t* pixel = row + static_cast<ptrdiff_t>(px) * targetFormat.bytesPerPixel;
            int dest[4];
            // Read even without blending, because the write mask below may have to put single
            // channels back.
            UnpackColor(ReadArgb(targetFormat, pixel), dest);
            int out[4];
            if (p.blend) {
                for (int i = 0; i < 4; ++i) {
                    const bool alpha = i == 3;
                    const DWORD sb = alpha ? p.srcBlendAlpha : p.srcBlend;
                    const DWORD db = alpha ? p.dstBlendAlpha : p.dstBlend;
                    const DWORD op = alpha ? p.blendOpAlpha : p.blendOp;
                    // The factors come from color and dest, which stay unchanged in this loop, so
                    // channels written to out earlier do not affect later ones.
                    out[i] = BlendChannel(op, color[i], Factor(sb, i, color, dest, p.blendFactor, false),
                                          dest[i], Factor(db, i, color, dest, p.blendFactor, true));
                }
            } else {
                std::copy(color, color + 4, out);
            }
            // Colour write mask: bit 0 red, 1 green, 2 blue, 3 alpha.
            for (int i = 0; i < 4; ++i)
                if (!(p.writeMask & (1u << i))) out[i] = dest[i];
            WriteArgb(targetFormat, pixel, PackColor(out));
        }
    }
}

// The texel index a pixel centre lands on along one axis, when it lands on a
// texel centre (within far less than a filter could tell apart).
bool TexelAt(double fromPixel, double toPixel, double fromCoord, double toCoord, int size, double pixel,
             int& texel) {
    // The coordinate at this pixel, by straight interpolation. That is valid only because the
    // caller has made sure rhw is the same at all corners.
    const double coord = fromCoord + (pixel - fromPixel) / (toPixel - fromPixel) * (toCoord - fromCoord);
    // Goes through float because Sample receives floats. A picture of 64 texels drawn from -0.5 to
    // 63.5 has pixel 0 at 0.5 / 64, which is position 0, a texel centre; drawn from 0 to 64 it
    // lands at -0.5 and is refused.
    const double position = static_cast<double>(static_cast<float>(coord)) * size - 0.5;
    const double nearest = std::floor(position + 0.5);
    // Also refuses NaN, and positions off the texture, where the addressing mode would decide the
    // colour.
    if (!(std::fabs(position - nearest) < 1e-3) || nearest < 0 || nearest >= size) return false;
    texel = static_cast<int>(nearest);
    return true;
}

// The first and one past the last pixel centre of [from, to) or [to, from):
// the left and top edges of a rectangle are its own, as the top-left rule has it.
bool CoveredSpan(double a, double b, LONG clipFrom, LONG clipTo, LONG& first, LONG& end) {
    // Rounding both ends up makes the far edge exclusive: 2 to 5 covers pixels 2, 3 and 4, and
    // -0.5 to 63.5 covers 0 to 63.
    const double lo = std::min(a, b), hi = std::max(a, b);
    const double f = std::max<double>(std::ceil(lo), clipFrom), e = std::min<double>(std::ceil(hi), clipTo);
    if (!(f < e)) return false;
    first = static_cast<LONG>(f);
    end = static_cast<LONG>(e);
    return true;
}

// A screen-aligned rectangle (a strip of two triangles) whose texels fall one
// to one on pixel centres, coloured by the texture alone and copied or
// blended with a premultiplied (one, 1 - alpha) or straight (one, alpha)
// blend: what the overlay layers draw on every video frame. It is drawn here
// a row at a time with the result the triangle rasteriser would give (the
// sample at a texel centre is that texel whatever the filter); anything else
// returns false untouched and goes to the rasteriser.
bool DrawTexelAlignedRectangle(const Pipeline& p, const Vertex& v0, const Vertex& v1, const Vertex& v2,
                               const Vertex& v3) {
    // True means the rectangle is dealt with, even if nothing was visible. Every false return
    // comes before the first write, so the caller can still rasterise the same vertices.
    const FormatInfo& target = *p.target.format;
    if (!p.hasTexture || !p.sampler.view.format || p.sampler.view.format->format != D3DFMT_A8R8G8B8)
        return false;
    if (target.format != D3DFMT_A8R8G8B8 && target.format != D3DFMT_X8R8G8B8) return false;
    // The winding is not examined here, so culling must be off; channels are written as whole
    // words, so the mask must be full.
    if (p.cull != D3DCULL_NONE || p.writeMask != 0xF) return false;
    if (p.colorOp != D3DTOP_SELECTARG1 || p.colorArg1 != D3DTA_TEXTURE || p.alphaOp != D3DTOP_SELECTARG1 ||
        p.alphaArg1 != D3DTA_TEXTURE)
        return false;
    // In this mode the texel's alpha is the share of the destination that is kept, not the opacity
    // of the texel.
    const bool straight = p.dstBlend == D3DBLEND_SRCALPHA;
    // The loop below treats all four channels alike, so the alpha channel must have the same
    // factors and operation as the colours.
    if (p.blend && (p.srcBlend != D3DBLEND_ONE || (p.dstBlend != D3DBLEND_INVSRCALPHA && !straight) ||
                    p.blendOp != D3DBLENDOP_ADD || p.srcBlendAlpha != p.srcBlend ||
                    p.dstBlendAlpha != p.dstBlend || p.blendOpAlpha != p.blendOp))
        return false;
    // v0 v1 on one row, v2 v3 on the other; v0 v2 in one column, v1 v3 in the other.
    if (v0.y != v1.y || v2.y != v3.y || v0.x != v2.x || v1.x != v3.x || v0.x == v1.x || v0.y == v2.y)
        return false;
    // u may change only from column to column and v only from row to row, so that a row of pixels
    // reads a single row of texels.
    if (v0.u != v2.u || v1.u != v3.u || v0.v != v1.v || v2.v != v3.v) return false;
    for (const Vertex* v : {&v0, &v1, &v2, &v3}) {
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->u) || !std::isfinite(v->v))
            return false;
        // With equal rhw the perspective cancels out, and with equal z one depth test below
        // settles the whole rectangle.
        if (v->rhw != v0.rhw || v->z != v0.z || !(v->rhw > 0) || !std::isfinite(v->rhw)) return false;
    }
    if (p.clipZ && (v0.z < 0.0 || v0.z > 1.0)) return false;
    const int W = p.sampler.width, H = p.sampler.height;
    if (W <= 0 || H <= 0) return false;
    // One texel a pixel on both axes.
    if (std::fabs(std::fabs((v1.u - v0.u) * W) - std::fabs(v1.x - v0.x)) > 1e-3 ||
        std::fabs(std::fabs((v2.v - v0.v) * H) - std::fabs(v2.y - v0.y)) > 1e-3)
        return false;
    LONG x0, x1, y0, y1;
    if (!CoveredSpan(v0.x, v1.x, p.clip.left, p.clip.right, x0, x1) ||
        !CoveredSpan(v0.y, v2.y, p.clip.top, p.clip.bottom, y0, y1))
        return true; // nothing of it on the target
    int tx0, tx1, ty0, ty1;
    // Only the first and last pixel of each axis are looked up; the mapping is linear, so those in
    // between follow.
    if (!TexelAt(v0.x, v1.x, v0.u, v1.u, W, x0, tx0) || !TexelAt(v0.x, v1.x, v0.u, v1.u, W, x1 - 1, tx1) ||
        !TexelAt(v0.y, v2.y, v0.v, v2.v, H, y0, ty0) || !TexelAt(v0.y, v2.y, v0.v, v2.v, H, y1 - 1, ty1))
        return false;
    // The texel span must equal the pixel span: 64 pixels from texel 0 must end at 63. This also
    // keeps each texel read inside the texture, so no addressing mode is applied.
    if (std::abs(tx1 - tx0) != x1 - 1 - x0 || std::abs(ty1 - ty0) != y1 - 1 - y0) return false;
    // A rectangle with reversed coordinates is mirrored, and its texels are walked backwards.
    const int stepX = tx1 >= tx0 ? 1 : -1, stepY = ty1 >= ty0 ? 1 : -1;
    const SurfaceView& texture = p.sampler.view;
    // Both formats are 32-bit ARGB words; one without alpha reads as opaque.
    const uint32_t opaque = target.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
    for (LONG py = y0; py < y1; ++py) {
        const int ty = ty0 + stepY * static_cast<int>(py - y0);
        const uint8_t* texels = texture.bits + static_cast<ptrdiff_t>(ty) * texture.pitch;
        uint8_t* row = p.target.bits + static_cast<ptrdiff_t>(py) * p.target.pitch;
        int tx = tx0;
        for (LONG px = x0; px < x1; ++px, tx += stepX) {
            uint32_t texel;
            std::memcpy(&texel, texels + static_cast<ptrdiff_t>(tx) * 4, 4);
            // A clear premultiplied texel leaves the pixel as it is: most of a subtitle picture.
            if (texel == 0 && p.blend && !straight) continue;
            const int alpha = static_cast<int>(texel >> 24);
            // Skipping clear texels before this test changes nothing, since they leave the pixel
            // alone whether they pass or fail.
            if (p.alphaTest && !Compare(p.alphaFunc, alpha, p.alphaRef)) continue;
            uint8_t* pixel = row + static_cast<ptrdiff_t>(px) * 4;
            if (!p.blend) {
                // For a target without alpha the unused byte is filled with 255; for one with
                // alpha, opaque is zero and the texel is copied as it is.
                const uint32_t copied = texel | opaque;
                std::memcpy(pixel, &copied, 4);
                continue;
            }
            uint32_t dest;
            std::memcpy(&dest, pixel, 4);
            dest |= opaque;
            // The weight of the old pixel: a texel alpha of 64 keeps 191 of 255 in the
            // premultiplied case and 64 in the other.
            const uint32_t keep = static_cast<uint32_t>(straight ? alpha : 255 - alpha);
            // Each channel: min(255, (s * 255 + d * keep + 127) / 255), that is
            // s + round(d * keep / 255), two channels to a word.
            uint32_t rb = (dest & 0x00FF00FFu) * keep + 0x00800080u;
            // Divides by 255 with rounding, using shifts. A product plus 128 is at most 65153, so
            // it never reaches the other channel in the word. For 100 at weight 191, 19228 plus
            // its high byte 75 is 19303, whose high byte is 75, as 19100 / 255 rounds to.
            rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
            // Alpha and green are moved down into the positions of red and blue, so the same masks
            // and rounding apply; kept moves them back.
            uint32_t ag = ((dest >> 8) & 0x00FF00FFu) * keep + 0x00800080u;
            ag = ((ag + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
            uint32_t out = 0;
            const uint32_t kept = rb | (ag << 8);
            const uint32_t a = static_cast<uint32_t>(alpha);
            // If no colour exceeds the alpha, each sum is at most alpha + (255 - alpha), so the
            // words can be added whole without a carry between channels. Other texels need the
            // limit per channel in the loop below.
            if (!straight && ((texel >> 16) & 255) <= a && ((texel >> 8) & 255) <= a && (texel & 255) <= a) {
                out = texel + kept; // premultiplied: no channel passes 255
            } else {
                for (int shift = 0; shift < 32; shift += 8) {
                    const uint32_t sum = ((texel >> shift) & 255) + ((kept >> shift) & 255);
                    out |= std::min<uint32_t>(255, sum) << shift;
                }
            }
            out |= opaque;
            std::memcpy(pixel, &out, 4);
        }
    }
    return true;
}

} // namespace

STDMETHODIMP Device::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                     const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) {
    // Looks only at the arguments, so it needs no lock; the scene flag and the states below are
    // shared and do.
    if (!pVertexStreamZeroData || VertexStreamZeroStride == 0) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_inScene) return D3DERR_INVALIDCALL;
    if (PrimitiveCount > CapsFor(m_adapter).MaxPrimitiveCount) return D3DERR_INVALIDCALL;
    const auto& stage = m_stageStates[0];
    VertexLayout layout;
    // Only the low 16 bits are the index of the coordinate set; the high bits select coordinate
    // generation, which is not applied here.
    if (!ParseLayout(m_fvf, stage[D3DTSS_TEXCOORDINDEX] & 0xFFFF, layout)) return D3DERR_INVALIDCALL;
    // A larger stride is fine, the extra bytes being skipped. A smaller one would make the last
    // vertex read past the caller's data.
    if (VertexStreamZeroStride < layout.size) return D3DERR_INVALIDCALL;
    if (PrimitiveType != D3DPT_TRIANGLELIST && PrimitiveType != D3DPT_TRIANGLESTRIP &&
        PrimitiveType != D3DPT_TRIANGLEFAN)
        return D3DERR_INVALIDCALL; // points and lines are not drawn by this device
    if (!m_renderTarget || m_renderTarget->Busy()) return D3DERR_INVALIDCALL;
    // Comes after the checks, so a bad call still fails when there is nothing to draw.
    if (PrimitiveCount == 0 || PresentCondition() != S_OK) return D3D_OK; // a lost device draws nothing

    Pipeline p;
    p.target = m_renderTarget->View();
    // Viewport, target and scissor are intersected just as in Clear, so drawing and clearing reach
    // the same pixels. An empty result is handled by both drawing paths.
    RECT clip{static_cast<LONG>(m_viewport.X), static_cast<LONG>(m_viewport.Y),
              static_cast<LONG>(m_viewport.X + m_viewport.Width),
              static_cast<LONG>(m_viewport.Y + m_viewport.Height)};
    const RECT bounds = m_renderTarget->Bounds();
    clip.right = std::min(clip.right, bounds.right);
    clip.bottom = std::min(clip.bottom, bounds.bottom);
    if (m_renderStates[D3DRS_SCISSORTESTENABLE]) {
        clip.left = std::max(clip.left, m_scissor.left);
        clip.top = std::max(clip.top, m_scissor.top);
        clip.right = std::min(clip.right, m_scissor.right);
        clip.bottom = std::min(clip.bottom, m_scissor.bottom);
    }
    p.clip = clip;
    p.cull = m_renderStates[D3DRS_CULLMODE];
    p.flat = m_renderStates[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    p.clipZ = m_renderStates[D3DRS_CLIPPING] != FALSE;
    p.colorOp = stage[D3DTSS_COLOROP];
    p.colorArg1 = stage[D3DTSS_COLORARG1];
    p.colorArg2 = stage[D3DTSS_COLORARG2];
    p.alphaOp = stage[D3DTSS_ALPHAOP];
    p.alphaArg1 = stage[D3DTSS_ALPHAARG1];
    p.alphaArg2 = stage[D3DTSS_ALPHAARG2];
    UnpackColor(static_cast<uint32_t>(m_renderStates[D3DRS_TEXTUREFACTOR]), p.textureFactor);
    UnpackColor(static_cast<uint32_t>(stage[D3DTSS_CONSTANT]), p.stageConstant);
    if (Texture* texture = m_textures[0]) {
        Surface* level = texture->Level(0);
        // The level may be in the middle of a copy that runs without the device lock, so its
        // pixels must not be sampled now.
        if (level->Busy()) return D3DERR_INVALIDCALL;
        const auto& s = m_samplerStates[0];
        p.hasTexture = true;
        p.sampler.view = level->View();
        p.sampler.width = static_cast<int>(level->Desc().Width);
        p.sampler.height = static_cast<int>(level->Desc().Height);
        p.sampler.addressU = s[D3DSAMP_ADDRESSU];
        p.sampler.addressV = s[D3DSAMP_ADDRESSV];
        p.sampler.border = static_cast<uint32_t>(s[D3DSAMP_BORDERCOLOR]);
        p.sampler.magFilter = s[D3DSAMP_MAGFILTER];
        p.sampler.minFilter = s[D3DSAMP_MINFILTER];
    }
    p.alphaTest = m_renderStates[D3DRS_ALPHATESTENABLE] != FALSE;
    p.alphaFunc = m_renderStates[D3DRS_ALPHAFUNC];
    p.alphaRef = static_cast<int>(m_renderStates[D3DRS_ALPHAREF] & 0xFF);
    p.blend = m_renderStates[D3DRS_ALPHABLENDENABLE] != FALSE;
    p.srcBlend = m_renderStates[D3DRS_SRCBLEND];
    p.dstBlend = m_renderStates[D3DRS_DESTBLEND];
    p.blendOp = m_renderStates[D3DRS_BLENDOP];
    // When separate alpha blending is off, the colour settings are copied over, so the drawing
    // code always reads both sets. The rectangle path relies on the two being equal.
    if (m_renderStates[D3DRS_SEPARATEALPHABLENDENABLE]) {
        p.srcBlendAlpha = m_renderStates[D3DRS_SRCBLENDALPHA];
        p.dstBlendAlpha = m_renderStates[D3DRS_DESTBLENDALPHA];
        p.blendOpAlpha = m_renderStates[D3DRS_BLENDOPALPHA];
    } else {
        p.srcBlendAlpha = p.srcBlend;
        p.dstBlendAlpha = p.dstBlend;
        p.blendOpAlpha = p.blendOp;
    }
    UnpackColor(static_cast<uint32_t>(m_renderStates[D3DRS_BLENDFACTOR]), p.blendFactor);
    p.writeMask = m_renderStates[D3DRS_COLORWRITEENABLE];

    const auto* data = static_cast<const uint8_t*>(pVertexStreamZeroData);
    // Vertices are decoded on demand, and shared ones again for each triangle. The index is
    // widened before the multiplication so a large offset does not wrap. The caller's data must
    // hold 3 * n vertices for a list and n + 2 for a strip or fan.
    auto vertex = [&](UINT index) {
        return ReadVertex(data + static_cast<size_t>(index) * VertexStreamZeroStride, layout);
    };
    // Two strip triangles use exactly four vertices, so reading vertex 3 stays within the caller's
    // data.
    if (PrimitiveType == D3DPT_TRIANGLESTRIP && PrimitiveCount == 2 &&
        DrawTexelAlignedRectangle(p, vertex(0), vertex(1), vertex(2), vertex(3))) {
        // The whole clip area is reported as written, an upper bound that avoids tracking the
        // pixels actually touched.
        m_renderTarget->NoteWritten(clip);
        return D3D_OK;
    }
    for (UINT i = 0; i < PrimitiveCount; ++i) {
        switch (PrimitiveType) {
        case D3DPT_TRIANGLELIST:
            RasterTriangle(p, vertex(3 * i), vertex(3 * i + 1), vertex(3 * i + 2));
            break;
        case D3DPT_TRIANGLESTRIP:
            // Every second triangle of a strip is taken in reverse to keep one winding.
            if (i % 2 == 0)
                RasterTriangle(p, vertex(i), vertex(i + 1), vertex(i + 2));
            else
                RasterTriangle(p, vertex(i + 1), vertex(i), vertex(i + 2));
            break;
        default:
            // All triangles of a fan share vertex 0: the second one uses vertices 0, 2 and 3.
            RasterTriangle(p, vertex(0), vertex(i + 1), vertex(i + 2));
            break;
        }
    }
    m_renderTarget->NoteWritten(clip);
    return D3D_OK;
}

} // namespace vek::d3d9::detail

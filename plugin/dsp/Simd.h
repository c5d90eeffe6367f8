#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TROMBOXEL_SSE2 1
#else
#define TROMBOXEL_SSE2 0
#endif

// Four floats (and two doubles) worked on as one: the units keep a stereo pair, or two stereo
// filters, in one register. Every operation is the plain IEEE operation on each lane, so a lane
// computes exactly what the same scalar code computes. SSE2 where the processor has it (every
// x86-64 does), otherwise plain per-lane loops.
namespace simd
{
namespace detail
{
// The series parts of FastMath::log2 and FastMath::exp2, the same operations in each lane, for
// either form of Float4.
template <typename F>
F log2Tail(F k, F m) noexcept
{
    const F one = F::broadcast(1.0f);
    const F t = (m - one) / (m + one);
    const F t2 = t * t;
    F p = F::broadcast(2.0f / 9.0f);
    p = p * t2 + F::broadcast(2.0f / 7.0f);
    p = p * t2 + F::broadcast(2.0f / 5.0f);
    p = p * t2 + F::broadcast(2.0f / 3.0f);
    p = p * t2 + F::broadcast(2.0f);
    return k + t * p * F::broadcast(1.44269504088896341f);
}

template <typename F>
F exp2Tail(F f) noexcept
{
    const F y = f * F::broadcast(0.69314718055994531f);
    F p = F::broadcast(1.0f / 5040.0f);
    p = p * y + F::broadcast(1.0f / 720.0f);
    p = p * y + F::broadcast(1.0f / 120.0f);
    p = p * y + F::broadcast(1.0f / 24.0f);
    p = p * y + F::broadcast(1.0f / 6.0f);
    p = p * y + F::broadcast(0.5f);
    p = p * y + F::broadcast(1.0f);
    p = p * y + F::broadcast(1.0f);
    return p;
}
} // namespace detail
#if TROMBOXEL_SSE2
struct Float4
{
    __m128 v;

    Float4() noexcept
        : v(_mm_setzero_ps())
    {
    }
    Float4(__m128 x) noexcept
        : v(x)
    {
    }
    static Float4 broadcast(float x) noexcept { return _mm_set1_ps(x); }
    static Float4 of(float a, float b, float c, float d) noexcept { return _mm_setr_ps(a, b, c, d); }
    static Float4 load(const float* p) noexcept { return _mm_loadu_ps(p); }
    // p[0] and p[1] into lanes 0 and 1, the others 0.
    static Float4 loadLow(const float* p) noexcept
    {
        return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
    }
    // p[0] into lane 0, the others 0.
    static Float4 loadFirst(const float* p) noexcept { return _mm_load_ss(p); }
    // {a, b, 0, 0}.
    static Float4 pair(float a, float b) noexcept { return _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b)); }
    void store(float* p) const noexcept { _mm_storeu_ps(p, v); }
    // Lanes 0 and 1 only.
    void storeLow(float* p) const noexcept { _mm_storel_pi(reinterpret_cast<__m64*>(p), v); }
    float lane(int i) const noexcept
    {
        alignas(16) float x[4];
        _mm_store_ps(x, v);
        return x[i];
    }

    friend Float4 operator+(Float4 a, Float4 b) noexcept { return _mm_add_ps(a.v, b.v); }
    friend Float4 operator-(Float4 a, Float4 b) noexcept { return _mm_sub_ps(a.v, b.v); }
    friend Float4 operator*(Float4 a, Float4 b) noexcept { return _mm_mul_ps(a.v, b.v); }
    friend Float4 operator/(Float4 a, Float4 b) noexcept { return _mm_div_ps(a.v, b.v); }
    Float4& operator+=(Float4 b) noexcept { return *this = *this + b; }
    Float4& operator-=(Float4 b) noexcept { return *this = *this - b; }
    Float4& operator*=(Float4 b) noexcept { return *this = *this * b; }

    // The lane of a where `mask` (from a comparison) is set, else that of b.
    static Float4 select(Float4 mask, Float4 a, Float4 b) noexcept
    {
        return _mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v));
    }
    static Float4 greater(Float4 a, Float4 b) noexcept { return _mm_cmpgt_ps(a.v, b.v); }
    static Float4 greaterEqual(Float4 a, Float4 b) noexcept { return _mm_cmpge_ps(a.v, b.v); }
    static Float4 min(Float4 a, Float4 b) noexcept { return _mm_min_ps(a.v, b.v); }
    static Float4 max(Float4 a, Float4 b) noexcept { return _mm_max_ps(a.v, b.v); }
    static Float4 abs(Float4 a) noexcept { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v); }
    // a with the sign of b.
    static Float4 copySign(Float4 a, Float4 b) noexcept
    {
        const __m128 sign = _mm_set1_ps(-0.0f);
        return _mm_or_ps(_mm_andnot_ps(sign, a.v), _mm_and_ps(sign, b.v));
    }

    // {a0, a1, b0, b1}, {a2, a3, b2, b3}, {a2, a3, a0, a1}
    static Float4 lowHalves(Float4 a, Float4 b) noexcept { return _mm_movelh_ps(a.v, b.v); }
    static Float4 highHalves(Float4 a, Float4 b) noexcept { return _mm_movehl_ps(b.v, a.v); }
    static Float4 swapHalves(Float4 a) noexcept { return _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2)); }
    // {a0, a0, a1, a1} and {a2, a2, a3, a3}
    static Float4 pairLow(Float4 a) noexcept { return _mm_unpacklo_ps(a.v, a.v); }
    // {a0, b0, a1, b1} and {a2, b2, a3, b3}
    static Float4 interleaveLow(Float4 a, Float4 b) noexcept { return _mm_unpacklo_ps(a.v, b.v); }
    static Float4 interleaveHigh(Float4 a, Float4 b) noexcept { return _mm_unpackhi_ps(a.v, b.v); }
    static Float4 pairHigh(Float4 a) noexcept { return _mm_unpackhi_ps(a.v, a.v); }
    // {a[i], a[j], b[k], b[l]}
    template <int i, int j, int k, int l>
    static Float4 shuffle(Float4 a, Float4 b) noexcept
    {
        return _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(l, k, j, i));
    }
    float first() const noexcept { return _mm_cvtss_f32(v); }
    float second() const noexcept { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }
    // {0, a0, a1, a2} and {0, 0, a0, a1}
    static Float4 shiftUp1(Float4 a) noexcept
    {
        return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(a.v), 4));
    }
    static Float4 shiftUp2(Float4 a) noexcept
    {
        return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(a.v), 8));
    }
    // Every lane set to lane 3.
    static Float4 spreadLast(Float4 a) noexcept { return _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 3, 3, 3)); }

    // Lane-wise integer work on the bit patterns, for the logarithm and power of two below.
    // x as 2^k * m with m in [0.75, 1.5), as FastMath::log2 splits it.
    static void splitExponent(Float4 x, Float4& k, Float4& m) noexcept
    {
        const __m128i bits = _mm_castps_si128(x.v);
        const __m128i e = _mm_srai_epi32(_mm_sub_epi32(bits, _mm_set1_epi32(0x3f400000)), 23);
        m = _mm_castsi128_ps(_mm_sub_epi32(bits, _mm_slli_epi32(e, 23)));
        k = _mm_cvtepi32_ps(e);
    }
    // 2^w for whole numbers w within -126 .. 127.
    static Float4 powerOfTwo(Float4 w) noexcept
    {
        return _mm_castsi128_ps(
            _mm_slli_epi32(_mm_add_epi32(_mm_cvttps_epi32(w.v), _mm_set1_epi32(127)), 23));
    }
    static Float4 log2(Float4 x) noexcept
    {
        const __m128i bits = _mm_castps_si128(x.v);
        const __m128i k = _mm_srai_epi32(_mm_sub_epi32(bits, _mm_set1_epi32(0x3f400000)), 23);
        const Float4 m = _mm_castsi128_ps(_mm_sub_epi32(bits, _mm_slli_epi32(k, 23)));
        return detail::log2Tail(Float4(_mm_cvtepi32_ps(k)), m);
    }
    static Float4 exp2(Float4 x) noexcept
    {
        x = min(broadcast(127.0f), max(broadcast(-126.0f), x));
        // floor: truncation, one less where that rounded up.
        const __m128i truncated = _mm_cvttps_epi32(x.v);
        Float4 whole = _mm_cvtepi32_ps(truncated);
        const Float4 roundedUp = greater(whole, x);
        whole = whole - select(roundedUp, broadcast(1.0f), Float4());
        const __m128i scaleBits =
            _mm_slli_epi32(_mm_add_epi32(_mm_cvttps_epi32(whole.v), _mm_set1_epi32(127)), 23);
        return detail::exp2Tail(x - whole) * Float4(_mm_castsi128_ps(scaleBits));
    }
    // True when any lane of a comparison's mask is set.
    static bool any(Float4 mask) noexcept { return _mm_movemask_ps(mask.v) != 0; }
    static bool allSet(Float4 mask) noexcept { return _mm_movemask_ps(mask.v) == 0xf; }
    // True when every lane is a finite number.
    bool allFinite() const noexcept
    {
        const __m128 z = _mm_mul_ps(v, _mm_setzero_ps()); // 0 for finite lanes, NaN otherwise
        return _mm_movemask_ps(_mm_cmpord_ps(z, z)) == 0xf;
    }
};

// Four 32-bit whole numbers, for the table and line positions the float lanes give.
struct Int4
{
    __m128i v;

    Int4(__m128i x) noexcept
        : v(x)
    {
    }
    static Int4 broadcast(std::int32_t x) noexcept { return _mm_set1_epi32(x); }
    static Int4 of(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) noexcept
    {
        return _mm_setr_epi32(a, b, c, d);
    }
    // Each lane truncated towards zero, for values well inside the int range.
    static Int4 truncate(Float4 x) noexcept { return _mm_cvttps_epi32(x.v); }
    Float4 toFloat() const noexcept { return _mm_cvtepi32_ps(v); }
    // A comparison's mask as whole numbers: -1 where set, else 0.
    static Int4 fromMask(Float4 mask) noexcept { return _mm_castps_si128(mask.v); }
    void store(std::int32_t* p) const noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

    friend Int4 operator+(Int4 a, Int4 b) noexcept { return _mm_add_epi32(a.v, b.v); }
    friend Int4 operator-(Int4 a, Int4 b) noexcept { return _mm_sub_epi32(a.v, b.v); }
    // -1 where a > b, else 0; x where the mask is set, else 0.
    static Int4 greater(Int4 a, Int4 b) noexcept { return _mm_cmpgt_epi32(a.v, b.v); }
    static Int4 masked(Int4 mask, Int4 x) noexcept { return _mm_and_si128(mask.v, x.v); }
    // {a0, a1, b0, b1}
    static Int4 lowHalves(Int4 a, Int4 b) noexcept { return _mm_unpacklo_epi64(a.v, b.v); }
};

struct Double2
{
    __m128d v;

    Double2() noexcept
        : v(_mm_setzero_pd())
    {
    }
    Double2(__m128d x) noexcept
        : v(x)
    {
    }
    static Double2 broadcast(double x) noexcept { return _mm_set1_pd(x); }
    static Double2 of(double a, double b) noexcept { return _mm_setr_pd(a, b); }
    static Double2 load(const double* p) noexcept { return _mm_loadu_pd(p); }
    void store(double* p) const noexcept { _mm_storeu_pd(p, v); }
    // Both lanes truncated towards zero, into lanes 0 and 1 (the others 0), for values well
    // inside the int range; and lanes 0 and 1 of whole numbers widened back.
    Int4 truncate() const noexcept { return _mm_cvttpd_epi32(v); }
    static Double2 fromInts(Int4 low) noexcept { return _mm_cvtepi32_pd(low.v); }
    // Two floats widened.
    static Double2 fromFloats(float a, float b) noexcept
    {
        return _mm_cvtps_pd(_mm_setr_ps(a, b, 0.0f, 0.0f));
    }
    double lane(int i) const noexcept
    {
        alignas(16) double x[2];
        _mm_store_pd(x, v);
        return x[i];
    }
    // Both lanes rounded to float, into the two low lanes of a Float4 (the upper two are 0).
    Float4 toFloats() const noexcept { return _mm_cvtpd_ps(v); }

    friend Double2 operator+(Double2 a, Double2 b) noexcept { return _mm_add_pd(a.v, b.v); }
    friend Double2 operator-(Double2 a, Double2 b) noexcept { return _mm_sub_pd(a.v, b.v); }
    friend Double2 operator*(Double2 a, Double2 b) noexcept { return _mm_mul_pd(a.v, b.v); }
};

// The two low lanes of a Float4, widened.
inline Double2 widenLow(Float4 a) noexcept
{
    return _mm_cvtps_pd(a.v);
}
#else
struct Float4
{
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    static Float4 broadcast(float x) noexcept { return of(x, x, x, x); }
    static Float4 of(float a, float b, float c, float d) noexcept
    {
        Float4 r;
        r.v[0] = a;
        r.v[1] = b;
        r.v[2] = c;
        r.v[3] = d;
        return r;
    }
    static Float4 load(const float* p) noexcept { return of(p[0], p[1], p[2], p[3]); }
    static Float4 loadLow(const float* p) noexcept { return of(p[0], p[1], 0.0f, 0.0f); }
    static Float4 loadFirst(const float* p) noexcept { return of(p[0], 0.0f, 0.0f, 0.0f); }
    static Float4 pair(float a, float b) noexcept { return of(a, b, 0.0f, 0.0f); }
    void store(float* p) const noexcept { std::memcpy(p, v, sizeof v); }
    void storeLow(float* p) const noexcept { std::memcpy(p, v, 2 * sizeof(float)); }
    float lane(int i) const noexcept { return v[i]; }

    template <typename Op>
    static Float4 each(Float4 a, Float4 b, Op op) noexcept
    {
        Float4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = op(a.v[i], b.v[i]);
        return r;
    }
    friend Float4 operator+(Float4 a, Float4 b) noexcept
    {
        return each(a, b, [](float x, float y) { return x + y; });
    }
    friend Float4 operator-(Float4 a, Float4 b) noexcept
    {
        return each(a, b, [](float x, float y) { return x - y; });
    }
    friend Float4 operator*(Float4 a, Float4 b) noexcept
    {
        return each(a, b, [](float x, float y) { return x * y; });
    }
    friend Float4 operator/(Float4 a, Float4 b) noexcept
    {
        return each(a, b, [](float x, float y) { return x / y; });
    }
    Float4& operator+=(Float4 b) noexcept { return *this = *this + b; }
    Float4& operator-=(Float4 b) noexcept { return *this = *this - b; }
    Float4& operator*=(Float4 b) noexcept { return *this = *this * b; }

    static float maskOf(bool on) noexcept
    {
        const std::uint32_t bits = on ? 0xffffffffu : 0u;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    static bool isSet(float mask) noexcept
    {
        std::uint32_t bits;
        std::memcpy(&bits, &mask, sizeof bits);
        return bits != 0;
    }
    static Float4 select(Float4 mask, Float4 a, Float4 b) noexcept
    {
        Float4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = isSet(mask.v[i]) ? a.v[i] : b.v[i];
        return r;
    }
    static Float4 greater(Float4 a, Float4 b) noexcept
    {
        return each(a, b, [](float x, float y) { return maskOf(x > y); });
    }
    static Float4 greaterEqual(Float4 a, Float4 b) noexcept
    {
        return each(a, b, [](float x, float y) { return maskOf(x >= y); });
    }
    // As the SSE instructions: the second operand when either is not a number.
    static Float4 min(Float4 a, Float4 b) noexcept
    {
        return each(a, b, [](float x, float y) { return x < y ? x : y; });
    }
    static Float4 max(Float4 a, Float4 b) noexcept
    {
        return each(a, b, [](float x, float y) { return x > y ? x : y; });
    }
    static Float4 abs(Float4 a) noexcept
    {
        return each(a, a, [](float x, float) { return std::abs(x); });
    }
    static Float4 copySign(Float4 a, Float4 b) noexcept
    {
        return each(a, b, [](float x, float y) { return std::copysign(x, y); });
    }
    static Float4 lowHalves(Float4 a, Float4 b) noexcept { return of(a.v[0], a.v[1], b.v[0], b.v[1]); }
    static Float4 highHalves(Float4 a, Float4 b) noexcept { return of(a.v[2], a.v[3], b.v[2], b.v[3]); }
    static Float4 swapHalves(Float4 a) noexcept { return of(a.v[2], a.v[3], a.v[0], a.v[1]); }
    static Float4 pairLow(Float4 a) noexcept { return of(a.v[0], a.v[0], a.v[1], a.v[1]); }
    static Float4 interleaveLow(Float4 a, Float4 b) noexcept { return of(a.v[0], b.v[0], a.v[1], b.v[1]); }
    static Float4 interleaveHigh(Float4 a, Float4 b) noexcept { return of(a.v[2], b.v[2], a.v[3], b.v[3]); }
    static Float4 pairHigh(Float4 a) noexcept { return of(a.v[2], a.v[2], a.v[3], a.v[3]); }
    template <int i, int j, int k, int l>
    static Float4 shuffle(Float4 a, Float4 b) noexcept
    {
        return of(a.v[i], a.v[j], b.v[k], b.v[l]);
    }
    float first() const noexcept { return v[0]; }
    float second() const noexcept { return v[1]; }
    static Float4 shiftUp1(Float4 a) noexcept { return of(0.0f, a.v[0], a.v[1], a.v[2]); }
    static Float4 shiftUp2(Float4 a) noexcept { return of(0.0f, 0.0f, a.v[0], a.v[1]); }
    static Float4 spreadLast(Float4 a) noexcept { return broadcast(a.v[3]); }

    static void splitExponent(Float4 x, Float4& k, Float4& m) noexcept
    {
        for (int i = 0; i < 4; ++i)
        {
            std::int32_t bits;
            std::memcpy(&bits, &x.v[i], sizeof bits);
            const std::int32_t e = (bits - 0x3f400000) >> 23;
            const std::int32_t mantissaBits = bits - (std::int32_t)((std::uint32_t)e << 23);
            std::memcpy(&m.v[i], &mantissaBits, sizeof mantissaBits);
            k.v[i] = (float)e;
        }
    }
    static Float4 powerOfTwo(Float4 w) noexcept
    {
        Float4 r;
        for (int i = 0; i < 4; ++i)
        {
            const std::uint32_t scaleBits = (std::uint32_t)((std::int32_t)w.v[i] + 127) << 23;
            std::memcpy(&r.v[i], &scaleBits, sizeof scaleBits);
        }
        return r;
    }
    static Float4 log2(Float4 x) noexcept
    {
        Float4 k, m;
        for (int i = 0; i < 4; ++i)
        {
            std::int32_t bits;
            std::memcpy(&bits, &x.v[i], sizeof bits);
            const std::int32_t e = (bits - 0x3f400000) >> 23;
            const std::int32_t mantissaBits = bits - (std::int32_t)((std::uint32_t)e << 23);
            std::memcpy(&m.v[i], &mantissaBits, sizeof mantissaBits);
            k.v[i] = (float)e;
        }
        return detail::log2Tail(k, m);
    }
    static Float4 exp2(Float4 x) noexcept
    {
        x = min(broadcast(127.0f), max(broadcast(-126.0f), x));
        Float4 whole, scale;
        for (int i = 0; i < 4; ++i)
        {
            whole.v[i] = std::floor(x.v[i]);
            const std::uint32_t scaleBits = (std::uint32_t)((std::int32_t)whole.v[i] + 127) << 23;
            std::memcpy(&scale.v[i], &scaleBits, sizeof scaleBits);
        }
        return detail::exp2Tail(x - whole) * scale;
    }
    static bool any(Float4 mask) noexcept
    {
        return isSet(mask.v[0]) || isSet(mask.v[1]) || isSet(mask.v[2]) || isSet(mask.v[3]);
    }
    static bool allSet(Float4 mask) noexcept
    {
        return isSet(mask.v[0]) && isSet(mask.v[1]) && isSet(mask.v[2]) && isSet(mask.v[3]);
    }
    bool allFinite() const noexcept
    {
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
    }
};

struct Int4
{
    std::int32_t v[4] = {0, 0, 0, 0};

    static Int4 broadcast(std::int32_t x) noexcept { return of(x, x, x, x); }
    static Int4 of(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) noexcept
    {
        Int4 r;
        r.v[0] = a;
        r.v[1] = b;
        r.v[2] = c;
        r.v[3] = d;
        return r;
    }
    static Int4 truncate(Float4 x) noexcept
    {
        return of((std::int32_t)x.v[0], (std::int32_t)x.v[1], (std::int32_t)x.v[2], (std::int32_t)x.v[3]);
    }
    Float4 toFloat() const noexcept { return Float4::of((float)v[0], (float)v[1], (float)v[2], (float)v[3]); }
    static Int4 fromMask(Float4 mask) noexcept
    {
        Int4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = Float4::isSet(mask.v[i]) ? -1 : 0;
        return r;
    }
    void store(std::int32_t* p) const noexcept { std::memcpy(p, v, sizeof v); }

    friend Int4 operator+(Int4 a, Int4 b) noexcept
    {
        return of(a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]);
    }
    friend Int4 operator-(Int4 a, Int4 b) noexcept
    {
        return of(a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]);
    }
    static Int4 greater(Int4 a, Int4 b) noexcept
    {
        return of(a.v[0] > b.v[0] ? -1 : 0, a.v[1] > b.v[1] ? -1 : 0, a.v[2] > b.v[2] ? -1 : 0,
                  a.v[3] > b.v[3] ? -1 : 0);
    }
    static Int4 masked(Int4 mask, Int4 x) noexcept
    {
        return of(mask.v[0] & x.v[0], mask.v[1] & x.v[1], mask.v[2] & x.v[2], mask.v[3] & x.v[3]);
    }
    static Int4 lowHalves(Int4 a, Int4 b) noexcept { return of(a.v[0], a.v[1], b.v[0], b.v[1]); }
};

struct Double2
{
    double v[2] = {0.0, 0.0};

    static Double2 broadcast(double x) noexcept { return of(x, x); }
    static Double2 of(double a, double b) noexcept
    {
        Double2 r;
        r.v[0] = a;
        r.v[1] = b;
        return r;
    }
    static Double2 fromFloats(float a, float b) noexcept { return of(a, b); }
    static Double2 load(const double* p) noexcept { return of(p[0], p[1]); }
    void store(double* p) const noexcept { std::memcpy(p, v, sizeof v); }
    Int4 truncate() const noexcept { return Int4::of((std::int32_t)v[0], (std::int32_t)v[1], 0, 0); }
    static Double2 fromInts(Int4 low) noexcept { return of((double)low.v[0], (double)low.v[1]); }
    double lane(int i) const noexcept { return v[i]; }
    Float4 toFloats() const noexcept { return Float4::of((float)v[0], (float)v[1], 0.0f, 0.0f); }
    friend Double2 operator+(Double2 a, Double2 b) noexcept { return of(a.v[0] + b.v[0], a.v[1] + b.v[1]); }
    friend Double2 operator-(Double2 a, Double2 b) noexcept { return of(a.v[0] - b.v[0], a.v[1] - b.v[1]); }
    friend Double2 operator*(Double2 a, Double2 b) noexcept { return of(a.v[0] * b.v[0], a.v[1] * b.v[1]); }
};

inline Double2 widenLow(Float4 a) noexcept
{
    return Double2::of(a.v[0], a.v[1]);
}
#endif

// Rows of four floats made columns and back.
inline void transpose(Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    const Float4 ab0 = Float4::shuffle<0, 1, 0, 1>(a, b); // a0 a1 b0 b1
    const Float4 ab1 = Float4::shuffle<2, 3, 2, 3>(a, b); // a2 a3 b2 b3
    const Float4 cd0 = Float4::shuffle<0, 1, 0, 1>(c, d);
    const Float4 cd1 = Float4::shuffle<2, 3, 2, 3>(c, d);
    a = Float4::shuffle<0, 2, 0, 2>(ab0, cd0); // a0 b0 c0 d0
    b = Float4::shuffle<1, 3, 1, 3>(ab0, cd0);
    c = Float4::shuffle<0, 2, 0, 2>(ab1, cd1);
    d = Float4::shuffle<1, 3, 1, 3>(ab1, cd1);
}

// The next n values of a juce::SmoothedValue, as n calls of getNextValue give them; a smoother
// that holds writes its value n times without stepping.
template <typename Smoothed>
inline void fillSmoothed(Smoothed& smoother, float* out, int n) noexcept
{
    if (!smoother.isSmoothing())
    {
        const float value = smoother.getTargetValue();
        for (int i = 0; i < n; ++i)
            out[i] = value;
        return;
    }
    for (int i = 0; i < n; ++i)
        out[i] = smoother.getNextValue();
}

// A parameter over one stretch of samples: its smoother's values while it ramps (written into
// `scratch`), else the one value it holds, without a store per sample.
struct Ramp
{
    template <typename Smoothed>
    Ramp(Smoothed& smoother, float* scratch, int n) noexcept
        : values(scratch)
        , held(smoother.getTargetValue())
        , steady(!smoother.isSmoothing())
    {
        if (!steady)
            fillSmoothed(smoother, scratch, n);
    }

    Float4 at(int i) const noexcept { return steady ? Float4::broadcast(held) : Float4::load(values + i); }
    float operator[](int i) const noexcept { return steady ? held : values[i]; }

    const float* values;
    float held;
    bool steady;
};

// A one-pole low-pass, y += (x - y) k, over four consecutive samples in one register: the
// recursion then waits on one multiply and add per four samples instead of per sample. The sum is
// grouped differently from the sample-by-sample form, which changes the result by a few units in
// the last place.
struct OnePole4
{
    Float4 k, a, a2, powers;

    explicit OnePole4(float coefficient) noexcept
    {
        const float keep = 1.0f - coefficient;
        k = Float4::broadcast(coefficient);
        a = Float4::broadcast(keep);
        a2 = Float4::broadcast(keep * keep);
        powers = Float4::of(keep, keep * keep, keep * keep * keep, keep * keep * keep * keep);
    }

    // The four outputs for four inputs; `state` holds the last output in every lane.
    Float4 run(Float4 x, Float4& state) const noexcept
    {
        Float4 v = x * k;
        v = v + a * Float4::shiftUp1(v);
        v = v + a2 * Float4::shiftUp2(v);
        const Float4 y = v + powers * state;
        state = Float4::spreadLast(y);
        return y;
    }
};

// std::floor lane by lane, for values well inside the int range.
inline Float4 floor(Float4 x) noexcept
{
#if TROMBOXEL_SSE2
    const Float4 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(x.v));
    return truncated - Float4::select(Float4::greater(truncated, x), Float4::broadcast(1.0f), Float4());
#else
    return Float4::of(std::floor(x.v[0]), std::floor(x.v[1]), std::floor(x.v[2]), std::floor(x.v[3]));
#endif
}

// FastMath::log2 and FastMath::exp2 on N registers at once, step by step across all of them, so
// that their long chains of dependent operations overlap.
template <size_t N>
inline void log2Each(std::array<Float4, N>& x) noexcept
{
    std::array<Float4, N> k, t, t2, p;
    const Float4 one = Float4::broadcast(1.0f);
    for (size_t i = 0; i < N; ++i)
        Float4::splitExponent(x[i], k[i], x[i]);
    for (size_t i = 0; i < N; ++i)
        t[i] = (x[i] - one) / (x[i] + one);
    for (size_t i = 0; i < N; ++i)
    {
        t2[i] = t[i] * t[i];
        p[i] = Float4::broadcast(2.0f / 9.0f);
    }
    for (const float c : {2.0f / 7.0f, 2.0f / 5.0f, 2.0f / 3.0f, 2.0f})
        for (size_t i = 0; i < N; ++i)
            p[i] = p[i] * t2[i] + Float4::broadcast(c);
    for (size_t i = 0; i < N; ++i)
        x[i] = k[i] + t[i] * p[i] * Float4::broadcast(1.44269504088896341f);
}

template <size_t N>
inline void exp2Each(std::array<Float4, N>& x) noexcept
{
    std::array<Float4, N> whole, y, p;
    for (size_t i = 0; i < N; ++i)
    {
        x[i] = Float4::min(Float4::broadcast(127.0f), Float4::max(Float4::broadcast(-126.0f), x[i]));
        whole[i] = floor(x[i]);
        y[i] = (x[i] - whole[i]) * Float4::broadcast(0.69314718055994531f);
        p[i] = Float4::broadcast(1.0f / 5040.0f);
    }
    for (const float c : {1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f, 1.0f, 1.0f})
        for (size_t i = 0; i < N; ++i)
            p[i] = p[i] * y[i] + Float4::broadcast(c);
    for (size_t i = 0; i < N; ++i)
        x[i] = p[i] * Float4::powerOfTwo(whole[i]);
}

// FastMath::sin2pi on four lanes at once.
inline Float4 sin2pi(Float4 phase) noexcept
{
    Float4 x = phase - floor(phase + Float4::broadcast(0.5f));
    const Float4 quarter = Float4::broadcast(0.25f), half = Float4::broadcast(0.5f);
    x = Float4::select(Float4::greater(x, quarter), half - x,
                       Float4::select(Float4::greater(Float4() - quarter, x), Float4() - half - x, x));
    const Float4 y = x * Float4::broadcast(6.28318530717958648f);
    const Float4 y2 = Float4() - y * y;
    Float4 p = Float4::broadcast(1.0f / 39916800.0f);
    p = p * y2 + Float4::broadcast(1.0f / 362880.0f);
    p = p * y2 + Float4::broadcast(1.0f / 5040.0f);
    p = p * y2 + Float4::broadcast(1.0f / 120.0f);
    p = p * y2 + Float4::broadcast(1.0f / 6.0f);
    p = p * y2 + Float4::broadcast(1.0f);
    return y * p;
}

// sin2pi for phases in [0, 1), the same values in fewer steps (the zero at half a cycle may come
// out as -0): phase + 0.5 floors to 0 or 1, and the series is odd, so it runs on the folded
// magnitude and takes the sign after.
inline Float4 sin2piOfPhase(Float4 phase) noexcept
{
    const Float4 half = Float4::broadcast(0.5f), one = Float4::broadcast(1.0f);
    const Float4 x = phase - Float4::select(Float4::greaterEqual(phase + half, one), one, Float4());
    const Float4 magnitude = Float4::abs(x);
    const Float4 folded =
        Float4::select(Float4::greater(magnitude, Float4::broadcast(0.25f)), half - magnitude, magnitude);
    const Float4 y = folded * Float4::broadcast(6.28318530717958648f);
    const Float4 y2 = Float4() - y * y;
    Float4 p = Float4::broadcast(1.0f / 39916800.0f);
    p = p * y2 + Float4::broadcast(1.0f / 362880.0f);
    p = p * y2 + Float4::broadcast(1.0f / 5040.0f);
    p = p * y2 + Float4::broadcast(1.0f / 120.0f);
    p = p * y2 + Float4::broadcast(1.0f / 6.0f);
    p = p * y2 + Float4::broadcast(1.0f);
    return Float4::copySign(y * p, x);
}

// FastMath::tanh on four lanes at once, the same arithmetic lane by lane.
inline Float4 tanh(Float4 x) noexcept
{
    constexpr float clamp = 7.90531110763549805f;
    const Float4 c = Float4::broadcast(clamp);
    // std::clamp keeps a NaN as it is; max/min give the second operand for a NaN, so x goes last.
    x = Float4::min(Float4::broadcast(clamp), Float4::max(Float4::broadcast(-clamp), x));
    const Float4 x2 = x * x;

    Float4 p = Float4::broadcast(-2.76076847742355e-16f);
    p = p * x2 + Float4::broadcast(2.00018790482477e-13f);
    p = p * x2 + Float4::broadcast(-8.60467152213735e-11f);
    p = p * x2 + Float4::broadcast(5.12229709037114e-08f);
    p = p * x2 + Float4::broadcast(1.48572235717979e-05f);
    p = p * x2 + Float4::broadcast(6.37261928875436e-04f);
    p = p * x2 + Float4::broadcast(4.89352455891786e-03f);
    p = p * x;

    Float4 q = Float4::broadcast(1.19825839466702e-06f);
    q = q * x2 + Float4::broadcast(1.18534705686654e-04f);
    q = q * x2 + Float4::broadcast(2.26843463243900e-03f);
    q = q * x2 + Float4::broadcast(4.89352518554385e-03f);
    const Float4 saturated = Float4::greaterEqual(Float4::abs(x), c);
    return Float4::select(saturated, Float4::copySign(Float4::broadcast(1.0f), x), p / q);
}
} // namespace simd

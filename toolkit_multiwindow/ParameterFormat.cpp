/*
 * Converts parameter values between the host's normalised 0..1 range, plain values and text. Each
 * format maps with mapValue and unmapValue; most numeric formats map first and write the plain
 * value through numberToText, the edit text with two decimals more than the display text, while
 * the enum, on/off and pan formats write words. fromEditString reads text back with readValueText
 * or the format's own keywords, unmaps it and answers kUnreadable when the text does not parse.
 */
#include "toolkit_multiwindow/ParameterFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace Toolkit {

namespace {

// Clamp to 0..1; NaN becomes 0 so that it never travels further as a normalised value.
float clampUnit(float x)
{
    if (!(x >= 0.0f))
        return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

float clampRange(float v, float lo, float hi)
{
    // Reversed bounds are swapped, so lo 10, hi 0 still clamps into 0..10.
    if (lo > hi)
        std::swap(lo, hi);
    if (!(v >= lo))
        return lo; // NaN included
    return v > hi ? hi : v;
}

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    const auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); };
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    // Both strings must end together, so "on" matches neither "one" nor "o".
    return i == a.size() && b[i] == '\0';
}

// Fixed-point text of value with the given decimals, left-padded with spaces to width.
std::string fixedText(double value, int decimals, int width)
{
    char buffer[400]; // 309 integer digits of the largest double, sign, point and kMaxDecimals fit
    // On a conversion error the text is empty, since the string is then built from buffer to
    // buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

// Logarithmic mapping of the range min..max; a range starting at 0 maps on a square law instead.
float logMap(float min, float max, float x)
{
    // Square law: min 0, max 1, x 0.5 gives 0.25. Otherwise x 0.5 over 20..20000 gives 20 *
    // 1000^0.5, about 632.46.
    if (std::fabs(min) < 1e-7f)
        return min + x * x * (max - min);
    return min * std::pow(max / min, x);
}

float logUnmap(float min, float max, float v)
{
    if (std::fabs(min) < 1e-7f) {
        // A zero range would divide by zero, so it maps to 0.
        if (min == max)
            return 0.0f;
        // Inverse of the square law: min 0, max 1, v 0.25 gives sqrt(0.25) = 0.5.
        return clampUnit(std::sqrt((min - v) / (min - max)));
    }
    // A plain value of 0 or of the other sign than min makes the logarithm -inf or NaN, which
    // clampUnit turns into 0.
    return clampUnit(std::log(v / min) / std::log(max / min));
}

bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string trimmed(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Reads a whole text as a format writes it: a number (',' counts as the decimal point), optionally a "k"
// for thousands, then optionally the format's unit, spaces allowed between them ("3.56k", "3.56 kHz",
// "-6 dB", "50%"). Empty when anything else is there or the number is not finite.
std::optional<double> readValueText(const std::string& text, const std::string& unit)
{
    std::string s = trimmed(text);
    std::replace(s.begin(), s.end(), ',', '.');
    std::size_t i = 0;
    // from_chars rejects a leading '+', so it is skipped here; "+-5" keeps the '+' and fails.
    if (i < s.size() && s[i] == '+' && (i + 1 >= s.size() || s[i + 1] != '-'))
        ++i;
    double value = 0.0;
    const auto parsed = std::from_chars(s.data() + i, s.data() + s.size(), value, std::chars_format::general);
    // from_chars also reads "inf" and "nan"; the finiteness test rejects them.
    if (parsed.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    std::string rest = trimmed(s.substr(static_cast<std::size_t>(parsed.ptr - s.data())));
    // "3.56 kHz" with unit " Hz": number 3.56, rest "kHz" starts with k, giving 3560 and rest
    // "Hz", which matches the trimmed unit.
    if (!rest.empty() && (rest[0] == 'k' || rest[0] == 'K')) {
        value *= 1000.0;
        rest = trimmed(rest.substr(1));
    }
    const std::string bareUnit = trimmed(unit);
    // Leftover text must equal the unit, ignoring case; with no unit any leftover text fails.
    if (!rest.empty() && !(!bareUnit.empty() && equalsIgnoringCase(rest, bareUnit.c_str())))
        return std::nullopt;
    return value;
}

} // namespace

std::string PluginUtility::numberToText(double value, int decimals, bool trimZeros, bool abbreviateThousands)
{
    if (std::fabs(value) < 6e-7)
        value = 0.0;
    decimals = std::clamp(decimals, 0, kMaxDecimals);

    if (abbreviateThousands) {
        const double a = std::fabs(value);
        // Each power of ten above 10 costs one decimal: 250 with 2 decimals prints with 0. A count
        // driven below 0 is clamped back to 0 by the recursive call.
        if (a < 10.0)
            return numberToText(value, decimals, trimZeros, false);
        if (a < 100.0)
            return numberToText(value, decimals - 1, trimZeros, false);
        if (a < 1000.0)
            return numberToText(value, decimals - 2, trimZeros, false);
        // From 1000 on the value is written in thousands: with 2 decimals, 3560 gives "3.56k",
        // 45600 gives "45.6k" and 456000 gives "456k".
        const double thousands = value * 0.001;
        const int shown = a < 10000.0 ? decimals : a < 100000.0 ? decimals - 1 : decimals - 2;
        return numberToText(thousands, shown, trimZeros, false) + "k";
    }

    if (decimals == 0) {
        double rounded = std::round(value); // halves away from zero
        if (rounded == 0.0)
            rounded = 0.0; // no "-0"
        return fixedText(rounded, 0, 0);
    }

    // before counts the characters ahead of the point: a sign, a lone 0 below magnitude 1, and
    // each integer digit; -12.5 with 2 decimals gives before 3 and width 2 + 1 + 3 = 6, the length
    // of "-12.50".
    int before = 0;
    if (std::signbit(value) || std::isnan(value))
        ++before;
    double magnitude = std::fabs(value);
    if (magnitude < 1.0)
        ++before;
    // The 400-step cap ends the loop for an infinite magnitude, which division by 10 never brings
    // below 1.
    for (int digits = 0; magnitude >= 1.0 && digits < 400; ++digits) {
        magnitude /= 10.0;
        ++before;
    }
    std::string text = fixedText(value, decimals, decimals + 1 + before);

    if (trimZeros) {
        const auto point = text.find('.');
        if (point != std::string::npos) {
            // "2.500" loses its zeros to "2.5", and "3.00" loses the point too to "3".
            text.resize(std::min(text.size(), point + 1 + static_cast<std::size_t>(decimals)));
            while (text.back() == '0')
                text.pop_back();
            if (text.back() == '.')
                text.pop_back();
        }
    }
    return text;
}

float PluginUtility::textToNumber(const std::string& text)
{
    std::string s = text;
    std::replace(s.begin(), s.end(), ',', '.');
    std::size_t i = 0;
    // Unlike readValueText, text after the number is ignored: "12 dB" gives 12.
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    if (i < s.size() && s[i] == '+' && (i + 1 >= s.size() || s[i + 1] != '-'))
        ++i;
    float result = 0.0f;
    const auto parsed = std::from_chars(s.data() + i, s.data() + s.size(), result, std::chars_format::general);
    // -1 marks text that does not start with a finite number.
    if (parsed.ec != std::errc() || !std::isfinite(result))
        return -1.0f;
    return result;
}

// ---- ParameterFormat: the identity on 0..1 ----

float PluginUtility::ParameterFormat::mapValue(float normalised) const { return normalised; }
float PluginUtility::ParameterFormat::unmapValue(float plain) const { return clampUnit(plain); }
float PluginUtility::ParameterFormat::clampMappedValue(float plain) const { return clampUnit(plain); }
std::string PluginUtility::ParameterFormat::toEditString(float normalised) const
{
    return numberToText(normalised, 4, true, false);
}
float PluginUtility::ParameterFormat::fromEditString(const std::string& text) const
{
    // displaySuffix is virtual, so a subclass overriding it changes which unit this reading
    // accepts.
    const auto value = readValueText(text, displaySuffix());
    return value ? unmapValue(static_cast<float>(*value)) : kUnreadable;
}
std::string PluginUtility::ParameterFormat::toDisplayString(float normalised) const
{
    return numberToText(normalised, 2, true, false);
}
const char* PluginUtility::ParameterFormat::displaySuffix() const { return ""; }
int PluginUtility::ParameterFormat::decimals() const { return 0; }
void PluginUtility::ParameterFormat::setDecimals(int) {}

// ---- Linear ----

PluginUtility::LinearParameterFormat::LinearParameterFormat(float min, float max, int decimals, bool trimZeros,
                                                            bool abbreviateThousands, const char* unit)
    : min(min), max(max), decimalCount(decimals), trimZeros(trimZeros), abbreviateThousands(abbreviateThousands),
      unit(unit ? unit : "")
{
}

std::string PluginUtility::LinearParameterFormat::number(double value, int decimals) const
{
    return numberToText(value, decimals, trimZeros, abbreviateThousands);
}

float PluginUtility::LinearParameterFormat::mapValue(float normalised) const { return min + normalised * (max - min); }
float PluginUtility::LinearParameterFormat::unmapValue(float plain) const
{
    // A zero-width range would divide by zero, so every plain value maps to 0; otherwise min -24,
    // max 24, plain 6 gives 30 / 48 = 0.625.
    if (min == max)
        return 0.0f;
    return clampUnit((plain - min) / (max - min));
}
float PluginUtility::LinearParameterFormat::clampMappedValue(float plain) const { return clampRange(plain, min, max); }
std::string PluginUtility::LinearParameterFormat::toEditString(float normalised) const
{
    // With decimalCount 2, edit text has 4 decimals against 2 in the display text.
    return number(mapValue(normalised), decimalCount + 2);
}
float PluginUtility::LinearParameterFormat::fromEditString(const std::string& text) const
{
    const auto value = readValueText(text, unit);
    return value ? unmapValue(static_cast<float>(*value)) : kUnreadable;
}
std::string PluginUtility::LinearParameterFormat::toDisplayString(float normalised) const
{
    return number(mapValue(normalised), decimalCount);
}
const char* PluginUtility::LinearParameterFormat::displaySuffix() const { return unit.c_str(); }
int PluginUtility::LinearParameterFormat::decimals() const { return decimalCount; }
void PluginUtility::LinearParameterFormat::setDecimals(int decimals) { decimalCount = decimals; }

// ---- Percent ----

PluginUtility::PercentParameterFormat::PercentParameterFormat(int min, int max, int decimals)
    : LinearParameterFormat(static_cast<float>(min), static_cast<float>(max), decimals, true, false, "%")
{
}
std::string PluginUtility::PercentParameterFormat::toEditString(float normalised) const
{
    // Plain values are shown times 100: over 0..1, normalised 0.5 writes "50"; the unit is not
    // part of the number.
    return number(100.0f * mapValue(normalised), decimalCount + 2);
}
float PluginUtility::PercentParameterFormat::fromEditString(const std::string& text) const
{
    const auto value = readValueText(text, unit);
    // Typed percent is scaled back to a fraction before unmapping: "50%" gives 0.5.
    return value ? unmapValue(static_cast<float>(0.01 * *value)) : kUnreadable;
}
std::string PluginUtility::PercentParameterFormat::toDisplayString(float normalised) const
{
    return number(100.0f * mapValue(normalised), decimalCount);
}

// ---- Logarithmic and frequency ----

PluginUtility::LogarithmicParameterFormat::LogarithmicParameterFormat(float min, float max, int decimals,
                                                                      bool trimZeros, bool abbreviateThousands,
                                                                      const char* unit)
    : LinearParameterFormat(min, max, decimals, trimZeros, abbreviateThousands, unit)
{
}
PluginUtility::LogarithmicParameterFormat::LogarithmicParameterFormat(float min, float max)
    : LogarithmicParameterFormat(min, max, 2, true, false, "")
{
}
float PluginUtility::LogarithmicParameterFormat::mapValue(float normalised) const
{
    return logMap(min, max, normalised);
}
float PluginUtility::LogarithmicParameterFormat::unmapValue(float plain) const { return logUnmap(min, max, plain); }

// Normalised 0.5 maps to 632.46 Hz, displayed as "632" (below 1000 the 2 decimals drop to 0) and
// edited as "632.46"; 20000 displays as "20k".
PluginUtility::FrequencyParameterFormat::FrequencyParameterFormat()
    : LogarithmicParameterFormat(20.0f, 20000.0f, 2, true, true, " Hz")
{
}

// ---- Logarithmic volume ----

PluginUtility::LogarithmicVolumeParameterFormat::LogarithmicVolumeParameterFormat(float minGain, float maxGain,
                                                                                  int decimals)
    : VolumeParameterFormat(minGain, maxGain, decimals, true, false, " dB")
{
}
float PluginUtility::LogarithmicVolumeParameterFormat::mapValue(float normalised) const
{
    return logMap(min, max, normalised);
}
float PluginUtility::LogarithmicVolumeParameterFormat::unmapValue(float plain) const
{
    return logUnmap(min, max, plain);
}
std::string PluginUtility::LogarithmicVolumeParameterFormat::decibelText(float normalised, int decimals) const
{
    const float gain = std::fabs(mapValue(normalised));
    // Gains below 1e-4, i.e. below -80 dB, show as "-inf"; gain 0.5 shows 20 * log10(0.5), about
    // -6.02.
    if (gain < 1e-4f)
        return "-inf";
    return number(20.0 * std::log10(std::max<double>(gain, 1e-7)), decimals);
}
std::string PluginUtility::LogarithmicVolumeParameterFormat::toEditString(float normalised) const
{
    return decibelText(normalised, decimalCount + 2);
}
std::string PluginUtility::LogarithmicVolumeParameterFormat::toDisplayString(float normalised) const
{
    return decibelText(normalised, decimalCount);
}
float PluginUtility::LogarithmicVolumeParameterFormat::fromEditString(const std::string& text) const
{
    std::string bare = trimmed(text);
    const std::string bareUnit = trimmed(unit);
    // The unit is stripped only to recognise "-inf"; the number path below reads the original
    // text, unit included.
    if (bare.size() > bareUnit.size() && equalsIgnoringCase(bare.substr(bare.size() - bareUnit.size()), bareUnit.c_str()))
        bare = trimmed(bare.substr(0, bare.size() - bareUnit.size()));
    // readValueText rejects infinities, so "-inf" is matched as a word; it maps to gain 0 when an
    // endpoint is 0, else to the endpoint nearer 0 in magnitude.
    if (equalsIgnoringCase(bare, "-inf")) {
        if (min == 0.0f || max == 0.0f)
            return unmapValue(0.0f);
        return unmapValue(std::fabs(max) > std::fabs(min) ? min : max);
    }
    const auto decibels = readValueText(text, unit);
    if (!decibels)
        return kUnreadable;
    // Decibels are capped at 600 so 10^(dB/20) stays finite; -6 dB gives about 0.501 gain.
    return unmapValue(static_cast<float>(std::pow(10.0, 0.05 * std::min(*decibels, 600.0))));
}

// ---- Enum ----

PluginUtility::EnumParameterFormat::EnumParameterFormat(const std::vector<std::string>& names)
    : IntegerParameterFormat(0.0f, static_cast<float>(names.size()) - 1.0f, 0, false, false, ""), names(names)
{
}
float PluginUtility::EnumParameterFormat::mapValue(float normalised) const
{
    // Rounds to the nearest index: with three names (0..2), normalised 0.6 gives floor(1.2 + 0.5)
    // = 1.
    return std::floor((max - min) * normalised + min + 0.5f);
}
float PluginUtility::EnumParameterFormat::unmapValue(float plain) const
{
    if (min == max)
        return 0.0f;
    // Equals (round(plain) - min) / (max - min): index 1 of 0..2 gives 0.5.
    return clampUnit((min - std::floor(plain + 0.5f)) / (min - max));
}
std::string PluginUtility::EnumParameterFormat::toEditString(float normalised) const
{
    if (names.empty())
        return {};
    const float position = mapValue(normalised);
    const float last = static_cast<float>(names.size() - 1);
    const float clamped = position >= 0.0f ? std::min(position, last) : 0.0f; // NaN shows the first name
    return names[static_cast<std::size_t>(clamped)];
}
std::string PluginUtility::EnumParameterFormat::toDisplayString(float normalised) const
{
    return toEditString(normalised);
}
float PluginUtility::EnumParameterFormat::fromEditString(const std::string& text) const
{
    const std::string bare = trimmed(text);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Names are tried first, ignoring case; only then is a number read as an index.
        if (equalsIgnoringCase(bare, names[i].c_str()))
            return unmapValue(static_cast<float>(i));
    }
    const auto position = readValueText(text, unit);
    return position ? unmapValue(static_cast<float>(*position)) : kUnreadable;
}

// ---- On/off ----

float PluginUtility::OnOffParameterFormat::mapValue(float normalised) const { return normalised >= 0.5f ? 1.0f : 0.0f; }
float PluginUtility::OnOffParameterFormat::unmapValue(float plain) const { return plain >= 0.5f ? 1.0f : 0.0f; }
float PluginUtility::OnOffParameterFormat::clampMappedValue(float plain) const { return clampUnit(plain); }
std::string PluginUtility::OnOffParameterFormat::toEditString(float normalised) const
{
    return mapValue(normalised) > 0.5f ? "On" : "Off";
}
std::string PluginUtility::OnOffParameterFormat::toDisplayString(float normalised) const
{
    return toEditString(normalised);
}
float PluginUtility::OnOffParameterFormat::fromEditString(const std::string& text) const
{
    const std::string bare = trimmed(text);
    // Only the words on and off are accepted, in any case; numbers are unreadable.
    if (equalsIgnoringCase(bare, "on"))
        return 1.0f;
    if (equalsIgnoringCase(bare, "off"))
        return 0.0f;
    return kUnreadable;
}

// ---- Pan ----

// Reads what toDisplayString writes ("L 50%", "C", "R 100%") and plain numbers (the edit text).
float PluginUtility::PanParameterFormat::fromEditString(const std::string& text) const
{
    const std::string bare = trimmed(text);
    if (equalsIgnoringCase(bare, "c"))
        return 0.5f;
    if (!bare.empty() && (bare[0] == 'L' || bare[0] == 'l' || bare[0] == 'R' || bare[0] == 'r')) {
        const auto percent = readValueText(bare.substr(1), "%");
        // Negative percentages are unreadable and anything above 100 counts as 100: "L 50%" gives
        // 0.5 - 0.25 = 0.25.
        if (!percent || *percent < 0.0)
            return kUnreadable;
        const double side = std::min(*percent, 100.0) / 200.0;
        return static_cast<float>(bare[0] == 'L' || bare[0] == 'l' ? 0.5 - side : 0.5 + side);
    }
    // Anything else falls back to the base format's number reading.
    return ParameterFormat::fromEditString(text);
}

std::string PluginUtility::PanParameterFormat::toDisplayString(float normalised) const
{
    // NaN shows as centre, and the clamp keeps the int conversions below in range for huge values.
    const float x = std::isnan(normalised) ? 0.5f : std::clamp(normalised, -1.0e6f, 1.0e6f);
    char text[32];
    // Each side spans 0..100%: 0.25 gives "L 50%", 0.75 gives "R 50%"; fractions of a percent are
    // truncated.
    if (x < 0.5f)
        std::snprintf(text, sizeof text, "L %d%%", static_cast<int>(100.0f - 200.0f * x));
    else if (x > 0.5f)
        std::snprintf(text, sizeof text, "R %d%%", static_cast<int>(200.0f * x - 100.0f));
    else
        return "C";
    return text;
}

} // namespace Toolkit

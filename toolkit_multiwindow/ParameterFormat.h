#pragma once
// Parameter formats: how a host's normalised value (0..1) maps to the plain value the audio path uses,
// how plain values are clamped, and how values are written as text and read back.
//
// Formats are immutable after construction except for setDecimals, and are shared (std::shared_ptr)
// between the parameter table, the GUI script and the equaliser curve. Every operation is safe to call
// from any thread; the text operations allocate and are never called on the audio thread.
// Number text is always written and read in the "C" convention (a '.' decimal point), whatever the
// process locale is.

#include <string>
#include <vector>

namespace Toolkit {

// Scope of the parameter formats and the number-text helpers; no data of its own.
class PluginUtility {
public:
    // Number text shared by every format. |value| < 6e-7 prints as zero (never "-0"); with
    // abbreviateThousands, values of 1000 and more print in thousands followed by "k" with fewer
    // decimals as the magnitude grows. decimals is clamped to 0..kMaxDecimals, so the text stays short.
    static constexpr int kMaxDecimals = 16;
    static std::string numberToText(double value, int decimals, bool trimZeros, bool abbreviateThousands);

    // Reads the leading number of text (',' counts as the decimal point). -1 when no finite number could
    // be read.
    static float textToNumber(const std::string& text);

    // What fromEditString answers for a text it cannot read (never a normalised value).
    static constexpr float kUnreadable = -1.0f;

    class ParameterFormat {
    public:
        ParameterFormat() = default;
        virtual ~ParameterFormat() = default;
        virtual float mapValue(float normalised) const;
        virtual float unmapValue(float plain) const;      // normalised, within 0..1
        virtual float clampMappedValue(float plain) const;
        virtual std::string toEditString(float normalised) const;
        // Reads the edit or the display text back, with or without the unit ("3.56k", "3.56 kHz",
        // "-6 dB", "50%", "L 50%", "On", a name): the normalised value, clamped to the range, or
        // kUnreadable when the text is not one the format writes (the caller then changes nothing).
        virtual float fromEditString(const std::string& text) const;
        virtual std::string toDisplayString(float normalised) const; // without the unit
        virtual const char* displaySuffix() const;                    // the unit
        virtual int decimals() const;
        virtual void setDecimals(int decimals);

        ParameterFormat(const ParameterFormat&) = delete;
        ParameterFormat& operator=(const ParameterFormat&) = delete;
    };

    class LinearParameterFormat : public ParameterFormat {
    public:
        LinearParameterFormat(float min, float max, int decimals, bool trimZeros, bool abbreviateThousands,
                              const char* unit);
        float mapValue(float normalised) const override;
        float unmapValue(float plain) const override;
        float clampMappedValue(float plain) const override;
        std::string toEditString(float normalised) const override;
        float fromEditString(const std::string& text) const override;
        std::string toDisplayString(float normalised) const override;
        const char* displaySuffix() const override;
        int decimals() const override;
        void setDecimals(int decimals) override;

        float minimum() const { return min; }
        float maximum() const { return max; }

    protected:
        std::string number(double value, int decimals) const;

        float min;
        float max;
        int decimalCount;
        bool trimZeros;
        bool abbreviateThousands;
        std::string unit;
    };

    class PercentParameterFormat : public LinearParameterFormat {
    public:
        PercentParameterFormat(int min, int max, int decimals);
        std::string toEditString(float normalised) const override;
        float fromEditString(const std::string& text) const override;
        std::string toDisplayString(float normalised) const override;
    };

    class LogarithmicParameterFormat : public LinearParameterFormat {
    public:
        LogarithmicParameterFormat(float min, float max, int decimals, bool trimZeros, bool abbreviateThousands,
                                   const char* unit);
        LogarithmicParameterFormat(float min, float max);
        float mapValue(float normalised) const override;
        float unmapValue(float plain) const override;
    };

    class FrequencyParameterFormat : public LogarithmicParameterFormat {
    public:
        FrequencyParameterFormat();
    };

    class VolumeParameterFormat : public LinearParameterFormat {
    public:
        using LinearParameterFormat::LinearParameterFormat;
    };

    // Plain values are gain factors, shown in dB ("-inf" below a gain of 1e-4).
    class LogarithmicVolumeParameterFormat : public VolumeParameterFormat {
    public:
        LogarithmicVolumeParameterFormat(float minGain, float maxGain, int decimals = 2);
        float mapValue(float normalised) const override;
        float unmapValue(float plain) const override;
        std::string toEditString(float normalised) const override;
        float fromEditString(const std::string& text) const override;
        std::string toDisplayString(float normalised) const override;

    private:
        std::string decibelText(float normalised, int decimals) const;
    };

    class IntegerParameterFormat : public LinearParameterFormat {
    public:
        using LinearParameterFormat::LinearParameterFormat;
    };

    // Plain values are positions 0..names-1; the texts are the names. Values outside the names show the
    // nearest name.
    class EnumParameterFormat : public IntegerParameterFormat {
    public:
        explicit EnumParameterFormat(const std::vector<std::string>& names);
        float mapValue(float normalised) const override;
        float unmapValue(float plain) const override;
        std::string toEditString(float normalised) const override;
        float fromEditString(const std::string& text) const override;
        std::string toDisplayString(float normalised) const override;

        const std::vector<std::string>& getNames() const { return names; }

    private:
        std::vector<std::string> names;
    };

    // 0 or 1, shown "On"/"Off". Other texts are unreadable.
    class OnOffParameterFormat : public ParameterFormat {
    public:
        float mapValue(float normalised) const override;
        float unmapValue(float plain) const override;
        float clampMappedValue(float plain) const override;
        std::string toEditString(float normalised) const override;
        float fromEditString(const std::string& text) const override;
        std::string toDisplayString(float normalised) const override;
    };

    // Identity mapping; shown "L n%", "C" or "R n%".
    class PanParameterFormat : public ParameterFormat {
    public:
        float fromEditString(const std::string& text) const override;
        std::string toDisplayString(float normalised) const override;
    };
};

} // namespace Toolkit

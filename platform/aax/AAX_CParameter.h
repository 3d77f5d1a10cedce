/*
 * Ties each parameter's stored real value to the host's normalised range and to text.
 * AAX_CParameter owns clones of its taper and display delegates. Every normalised read or write
 * goes through the taper, and every text conversion goes through the display delegate and then the
 * taper. AAX_IParameter hides the value type, so one manager list holds parameters of any type.
 */
#pragma once
// Parameters as the host sees them: a value held in real units, a taper delegate that maps it to and
// from the normalised 0..1 range, a display delegate that turns it into text and back, and the parameter
// manager that owns an instance's parameters. Used on the host's main thread.

#include "platform/aax/AAX.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Clone lets a parameter keep its own copy of a taper passed to it by reference.
template <typename T>
class AAX_ITaperDelegate {
public:
    virtual ~AAX_ITaperDelegate() = default;
    virtual AAX_ITaperDelegate* Clone() const = 0;
    virtual T ConstrainRealValue(T value) const = 0;
    virtual T NormalizedToReal(double normalizedValue) const = 0;
    virtual double RealToNormalized(T realValue) const = 0;
};

// The second ValueToString takes a character limit; GetValueString uses only that form.
template <typename T>
class AAX_IDisplayDelegate {
public:
    virtual ~AAX_IDisplayDelegate() = default;
    virtual AAX_IDisplayDelegate* Clone() const = 0;
    virtual bool ValueToString(T value, AAX_CString* valueString) const = 0;
    virtual bool ValueToString(T value, std::int32_t maxNumChars, AAX_CString* valueString) const = 0;
    virtual bool StringToValue(const AAX_CString& valueString, T* value) const = 0;
};

// Real value = min + normalised x (max - min).
template <typename T>
class AAX_CLinearTaperDelegate final : public AAX_ITaperDelegate<T> {
public:
    AAX_CLinearTaperDelegate(T minimum, T maximum) : minimum(minimum), maximum(maximum) {}
    AAX_ITaperDelegate<T>* Clone() const override { return new AAX_CLinearTaperDelegate(*this); }
    T ConstrainRealValue(T value) const override
    {
        // The bounds are ordered first, so a reversed range such as min 10, max 0 still clamps
        // into 0..10 and std::clamp always gets lo <= hi.
        return std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
    }
    T NormalizedToReal(double normalizedValue) const override
    {
        // Example: min -60, max 0 and normalised 0.25 give -60 + 0.25 x 60 = -45; the result is
        // constrained again, so inputs outside 0..1 stay in range.
        return ConstrainRealValue(static_cast<T>(minimum + normalizedValue * (maximum - minimum)));
    }
    double RealToNormalized(T realValue) const override
    {
        // A zero-width range maps every value to 0.0 instead of dividing by zero; otherwise the
        // value is clamped first, so with min 0 and max 10 a value of 15 gives 1.0.
        return maximum == minimum ? 0.0 : (ConstrainRealValue(realValue) - minimum) / double(maximum - minimum);
    }

private:
    T minimum;
    T maximum;
};

// Two states: normalised values below 0.5 are false.
template <typename T>
class AAX_CBinaryTaperDelegate final : public AAX_ITaperDelegate<T> {
public:
    AAX_ITaperDelegate<T>* Clone() const override { return new AAX_CBinaryTaperDelegate(*this); }
    T ConstrainRealValue(T value) const override { return value; }
    // Exactly 0.5 already counts as true; for a numeric T the bool becomes 1 or 0.
    T NormalizedToReal(double normalizedValue) const override { return normalizedValue >= 0.5; }
    double RealToNormalized(T realValue) const override { return realValue ? 1.0 : 0.0; }
};

template <typename T>
class AAX_CBinaryDisplayDelegate final : public AAX_IDisplayDelegate<T> {
public:
    // Both texts are copied, so the pointers passed in need not outlive the delegate.
    AAX_CBinaryDisplayDelegate(const char* falseText, const char* trueText) : falseText(falseText), trueText(trueText) {}
    AAX_IDisplayDelegate<T>* Clone() const override { return new AAX_CBinaryDisplayDelegate(*this); }
    bool ValueToString(T value, AAX_CString* valueString) const override
    {
        if (valueString != nullptr)
            valueString->Set(value ? trueText.c_str() : falseText.c_str());
        return true;
    }
    // A non-negative limit truncates the text, so a limit of 2 turns "Off" into "Of"; a negative
    // limit keeps it whole. A null target still reports success.
    bool ValueToString(T value, std::int32_t maxNumChars, AAX_CString* valueString) const override
    {
        if (valueString == nullptr)
            return true;
        std::string text = value ? trueText : falseText;
        if (maxNumChars >= 0 && text.size() > std::size_t(maxNumChars))
            text.resize(std::size_t(maxNumChars));
        valueString->Set(text.c_str());
        return true;
    }
    // Only an exact, case-sensitive match of one of the two texts is accepted; when both texts are
    // equal the value becomes true.
    bool StringToValue(const AAX_CString& valueString, T* value) const override
    {
        const std::string text = valueString.Get();
        if (text != trueText && text != falseText)
            return false;
        *value = text == trueText;
        return true;
    }

private:
    std::string falseText;
    std::string trueText;
};

// The type-independent face that the manager stores, so parameters of different value types share
// one list.
class AAX_IParameter {
public:
    virtual ~AAX_IParameter() = default;
    virtual AAX_CParamID Identifier() const = 0;
    virtual const AAX_CString& Name() const = 0;
    virtual void SetName(const AAX_CString& name) = 0;
    virtual bool Automatable() const = 0;
    virtual double GetNormalizedValue() const = 0;
    // Values outside 0..1 are clamped; a value that is not a number is ignored.
    virtual void SetNormalizedValue(double normalizedValue) = 0;
    virtual double GetNormalizedDefaultValue() const = 0;
    virtual void SetNormalizedDefaultValue(double normalizedDefault) = 0;
    // False when the value is of another type.
    virtual bool GetValueAsFloat(float* value) const = 0;
    virtual bool GetValueAsBool(bool* value) const = 0;
    virtual bool GetValueString(std::int32_t maxNumChars, AAX_CString* valueString) const = 0;
    // The normalised value a text stands for; false (value untouched) when the text is refused.
    virtual bool GetNormalizedValueFromString(const AAX_CString& valueString, double* normalizedValue) const = 0;
    virtual std::uint32_t GetNumberOfSteps() const = 0;
    virtual void SetNumberOfSteps(std::uint32_t steps) = 0;
    virtual AAX_EParameterType GetType() const = 0;
    virtual void SetType(AAX_EParameterType type) = 0;
};

template <typename T>
class AAX_CParameter final : public AAX_IParameter {
public:
    // Members initialise in declaration order: taper is declared before value, and value before
    // defaultValue, so these reads see initialised members. The default is constrained by the
    // taper, and the current value starts equal to it; a null identifier becomes empty text.
    AAX_CParameter(AAX_CParamID identifier, const AAX_CString& name, T defaultValue,
                   const AAX_ITaperDelegate<T>& taper, const AAX_IDisplayDelegate<T>& display, bool automatable)
        : identifier(identifier != nullptr ? identifier : ""), name(name), taper(taper.Clone()),
          display(display.Clone()), automatable(automatable), value(this->taper->ConstrainRealValue(defaultValue)),
          defaultValue(value)
    {
    }

    // The identifier has no setter, so the returned pointer stays valid for the parameter's
    // lifetime.
    AAX_CParamID Identifier() const override { return identifier.c_str(); }
    const AAX_CString& Name() const override { return name; }
    void SetName(const AAX_CString& newName) override { name = newName; }
    bool Automatable() const override { return automatable; }
    // Computed from the real value on each call; with a linear 0..10 taper, a stored 2.5 reads as
    // 0.25.
    double GetNormalizedValue() const override { return taper->RealToNormalized(value); }
    void SetNormalizedValue(double normalizedValue) override
    {
        if (!std::isnan(normalizedValue))
            value = taper->NormalizedToReal(std::clamp(normalizedValue, 0.0, 1.0));
    }
    double GetNormalizedDefaultValue() const override { return taper->RealToNormalized(defaultValue); }
    void SetNormalizedDefaultValue(double normalizedDefault) override
    {
        if (!std::isnan(normalizedDefault))
            defaultValue = taper->NormalizedToReal(std::clamp(normalizedDefault, 0.0, 1.0));
    }
    // Only an exact type match succeeds: a float parameter answers GetValueAsFloat but not
    // GetValueAsBool, and a null output gives false.
    bool GetValueAsFloat(float* out) const override { return readAs(out); }
    bool GetValueAsBool(bool* out) const override { return readAs(out); }
    bool GetValueString(std::int32_t maxNumChars, AAX_CString* valueString) const override
    {
        return display->ValueToString(value, maxNumChars, valueString);
    }
    // The text is parsed into real units by the display delegate and then normalised; on refusal
    // the output is left as it was.
    bool GetNormalizedValueFromString(const AAX_CString& valueString, double* normalizedValue) const override
    {
        T real{};
        if (normalizedValue == nullptr || !display->StringToValue(valueString, &real))
            return false;
        *normalizedValue = taper->RealToNormalized(real);
        return true;
    }
    std::uint32_t GetNumberOfSteps() const override { return steps; }
    void SetNumberOfSteps(std::uint32_t count) override { steps = count; }
    AAX_EParameterType GetType() const override { return type; }
    void SetType(AAX_EParameterType newType) override { type = newType; }

    const AAX_ITaperDelegate<T>& TaperDelegate() const { return *taper; }
    const AAX_IDisplayDelegate<T>& DisplayDelegate() const { return *display; }

private:
    template <typename U>
    bool readAs(U* out) const
    {
        // Chosen at compile time, so the mismatched branch never compiles an assignment between
        // unrelated types.
        if constexpr (std::is_same_v<T, U>) {
            if (out != nullptr)
                *out = value;
            return out != nullptr;
        } else {
            return false;
        }
    }

    std::string identifier;
    AAX_CString name;
    std::unique_ptr<AAX_ITaperDelegate<T>> taper;
    std::unique_ptr<AAX_IDisplayDelegate<T>> display;
    bool automatable;
    T value;
    T defaultValue;
    std::uint32_t steps = 0;
    AAX_EParameterType type = AAX_eParameterType_Continuous;
};

// Owns an instance's parameters, in the order they were added.
class AAX_CParameterManager {
public:
    // Takes ownership. Refused (and deleted) when null or when the identifier is already taken.
    AAX_Result AddParameter(AAX_IParameter* parameter);
    // Null for an unknown or null identifier.
    AAX_IParameter* GetParameterByID(AAX_CParamID identifier) const;
    // Null outside 0..NumParameters()-1.
    AAX_IParameter* GetParameter(std::int32_t index) const;
    std::int32_t NumParameters() const { return static_cast<std::int32_t>(parameters.size()); }
    // Deletes every parameter; pointers returned earlier by GetParameter or GetParameterByID
    // dangle afterwards.
    void RemoveAllParameters() { parameters.clear(); }

private:
    std::vector<std::unique_ptr<AAX_IParameter>> parameters;
};

#pragma once
// Binding native classes and functions into a script machine: the one place every GUI registration goes
// through.
//
//   Toolkit::ScriptClass<Painter>(vm, "Painter")
//       .constructor<>()                         // script-owned instances: Painter()
//       .method("fillRect", &Painter::fillRect)  // member functions (const or not)
//       .method("clip", &Painter::clip1)         // a second arity of one name: told apart by the
//       .method("clip", &Painter::clip4)         //   number of arguments
//       .method("clip", +[](Painter& p) { ... }) // a free function taking the object first
//       .staticMethod("version", &versionText)   // static: callable on the class and on instances
//       .staticValue("count", 51)                // static value
//       .variable("x", &Painter::x)              // member variable, read and written as p.x
//       .property("size", &sizeOf, &setSize)     // computed member: sizeOf(Painter&), setSize(Painter&, V)
//       .bind();                                 // into the root table as "Painter"
//   Toolkit::setRootInstance(vm, "painter", painterPointer); // borrowed root instance (or null)
//   Toolkit::pushInstance(vm, std::make_unique<Painter>());  // script-owned instance of a new object
//   Toolkit::pushSharedInstance<Painter>(vm, sharedPointer); // instance holding a shared reference
//   Painter* p = Toolkit::instanceOf<Painter>(vm, 2);        // native object of an argument, or null
//   Toolkit::bindRootFunction(vm, "area", &area);            // a typed native as a root function
//
// A script instance refers to its native object through a box: owning (deleted with the instance),
// sharing (holds a std::shared_ptr or a Toolkit::SharedPtr) or borrowed (the object outlives the
// machine: root instances). The class of a native type is found through the machine's registry, so a
// type has one script class per machine and must be bound before instances of it are pushed.
//
// Methods that need the machine itself (variable arguments, user pointers, arrays) are written against
// it: rawMethod(name, f, arity) with f(vm, self), rawStaticMethod(name, f, arity) with a plain native.
// Script classes may extend a bound class; a native base class of a bound type is not modelled (bind
// the type the objects are used as).
//
// Arguments convert as the value conversions do (ScriptValues.h): int, float, double, bool,
// std::string, const char* (a script string; null gives an empty text), Mask64 (a 64-bit mask in the
// two-integer array form), nlohmann::json, bound class pointers (an instance of that class, or null),
// const references to bound classes (an instance; null is an error), const void* (a user pointer or
// null). Results: void, numbers, bool, std::string, const char* (null gives null), void* (a user
// pointer), Mask64, nlohmann::json, a list of texts, a bound class pointer (borrowed instance),
// std::shared_ptr of a bound class (sharing instance), and any type with a pushScriptValue(HSQUIRRELVM,
// const T&) overload.
//
// Errors: a native function never lets an exception out. A ScriptError, any std::exception and a thrown
// text become a script error of the call with that text; a member called on the class instead of an
// instance fails with "This function isn't static"; a call with an argument count no registration takes
// fails with "wrong number of parameters".
//
// All of it runs on the thread that owns the machine.

#include "toolkit_multiwindow/gui/ScriptValues.h"

#include "script_engine/SqApi.h"

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Toolkit {

inline constexpr const char* kNotStaticError = "This function isn't static";
inline constexpr const char* kNoNativeObjectError = "the instance has no native object";

// A 64-bit value the script sees as an array of two 32-bit integers, bits 63..32 first (speaker masks).
struct Mask64 {
    std::uint64_t bits = 0;
};

inline void pushScriptValue(HSQUIRRELVM vm, Mask64 mask)
{
    pushInt64ToSquirrel(vm, static_cast<std::int64_t>(mask.bits));
}
// Exactly a JSON value (not the many types that convert to one).
template <typename J, std::enable_if_t<std::is_same_v<J, nlohmann::json>, int> = 0>
void pushScriptValue(HSQUIRRELVM vm, const J& value)
{
    pushJsonToSquirrel(vm, value);
}
inline void pushScriptValue(HSQUIRRELVM vm, const std::vector<std::string>& texts)
{
    pushStringVectorToSquirrel(vm, texts);
}
inline void pushScriptValue(HSQUIRRELVM vm, const std::vector<float>& numbers)
{
    pushFloatVectorToSquirrel(vm, numbers);
}

// What refers a script instance to its native object.
struct InstanceBox {
    explicit InstanceBox(void* o) : object(o) {}
    virtual ~InstanceBox() = default;
    void* object;
};

template <typename T>
struct OwningBox final : InstanceBox {
    explicit OwningBox(std::unique_ptr<T> o) : InstanceBox(o.release()) {}
    ~OwningBox() override { delete static_cast<T*>(object); }
};

template <typename T, typename Holder>
struct SharingBox final : InstanceBox {
    explicit SharingBox(Holder h) : InstanceBox(static_cast<T*>(h.get())), holder(std::move(h)) {}
    Holder holder;
};

namespace binding {

// The address that identifies a native type's class in the machine's registry.
template <typename T>
SQUserPointer typeTag()
{
    static const char tag = 0;
    return const_cast<char*>(&tag);
}

// Converts the current exception into the machine's error; always SQ_ERROR.
SQInteger reportException(HSQUIRRELVM vm) noexcept;

// The box of the instance at idx when it belongs to the class of tag and has a native object; null
// otherwise, with the machine's error set when reportErrors (kNotStaticError when `this` is no instance, kNoNativeObjectError for an instance made by a class without a native constructor).
InstanceBox* boxOf(HSQUIRRELVM vm, SQInteger idx, SQUserPointer tag, bool reportErrors);

// Pushes the registered class of tag; false (nothing pushed) when none is registered.
bool pushRegisteredClass(HSQUIRRELVM vm, SQUserPointer tag);
void registerClass(HSQUIRRELVM vm, SQUserPointer tag, HSQOBJECT cls);

// Pushes a new instance of tag's class holding box (the instance owns the box); null when box is null.
// Throws ScriptError when the class is not registered.
void pushBoxedInstance(HSQUIRRELVM vm, SQUserPointer tag, std::unique_ptr<InstanceBox> box);

// Sets the release hook that deletes the box of the instance at idx.
void releaseInstanceBox(HSQUIRRELVM vm, SQInteger idx);

// A trivially copyable value carried by a native closure as its free variable.
template <typename F>
void pushFreeValue(HSQUIRRELVM vm, const F& value)
{
    static_assert(std::is_trivially_copyable_v<F>);
    void* payload = sq_newuserdata(vm, sizeof(F));
    if (payload == nullptr)
        throw std::bad_alloc();
    std::memcpy(payload, &value, sizeof(F));
}

template <typename F>
F freeValue(HSQUIRRELVM vm)
{
    SQUserPointer payload = nullptr;
    sq_getuserdata(vm, sq_gettop(vm), &payload, nullptr);
    F value;
    std::memcpy(&value, payload, sizeof(F));
    return value;
}

// ---- arguments ----
template <typename T, typename = void>
struct Arg;

template <typename T>
struct Arg<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    using Stored = T;
    static Stored read(HSQUIRRELVM vm, SQInteger idx) { return static_cast<T>(intFromSquirrel(vm, idx)); }
    static T pass(Stored& s) { return s; }
};
template <typename T>
struct Arg<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    using Stored = T;
    static Stored read(HSQUIRRELVM vm, SQInteger idx) { return static_cast<T>(floatFromSquirrel(vm, idx)); }
    static T pass(Stored& s) { return s; }
};
template <>
struct Arg<bool> {
    using Stored = bool;
    static Stored read(HSQUIRRELVM vm, SQInteger idx) { return boolFromSquirrel(vm, idx); }
    static bool pass(Stored& s) { return s; }
};
template <>
struct Arg<std::string> {
    using Stored = std::string;
    static Stored read(HSQUIRRELVM vm, SQInteger idx) { return stringFromSquirrel(vm, idx); }
    static std::string pass(Stored& s) { return s; }
};
template <>
struct Arg<const std::string&> : Arg<std::string> {
    static const std::string& pass(Stored& s) { return s; }
};
// Texts reach native code never as null: a null argument is the empty text.
template <>
struct Arg<const char*> {
    using Stored = std::string;
    static Stored read(HSQUIRRELVM vm, SQInteger idx)
    {
        return sq_gettype(vm, idx) == OT_NULL ? std::string() : stringFromSquirrel(vm, idx);
    }
    static const char* pass(Stored& s) { return s.c_str(); }
};
template <>
struct Arg<Mask64> {
    using Stored = Mask64;
    static Stored read(HSQUIRRELVM vm, SQInteger idx) { return {static_cast<std::uint64_t>(int64FromSquirrel(vm, idx))}; }
    static Mask64 pass(Stored& s) { return s; }
};
template <>
struct Arg<nlohmann::json> {
    using Stored = nlohmann::json;
    static Stored read(HSQUIRRELVM vm, SQInteger idx) { return jsonFromSquirrel(vm, idx); }
    static nlohmann::json pass(Stored& s) { return s; }
};
template <>
struct Arg<const nlohmann::json&> : Arg<nlohmann::json> {
    static const nlohmann::json& pass(Stored& s) { return s; }
};
template <typename T>
struct Arg<T*, std::enable_if_t<std::is_class_v<T>>> {
    using Stored = T*;
    static Stored read(HSQUIRRELVM vm, SQInteger idx)
    {
        if (sq_gettype(vm, idx) == OT_NULL)
            return nullptr;
        InstanceBox* box = boxOf(vm, idx, typeTag<std::remove_const_t<T>>(), false);
        if (box == nullptr)
            throw ScriptError("argument " + std::to_string(idx - 1) + " is not an object of the expected class");
        return static_cast<T*>(box->object);
    }
    static T* pass(Stored& s) { return s; }
};
// An object argument by reference: an instance of that class; null is an error.
template <typename T>
struct Arg<const T&, std::enable_if_t<std::is_class_v<T> && !std::is_same_v<T, std::string>>> {
    using Stored = const T*;
    static Stored read(HSQUIRRELVM vm, SQInteger idx)
    {
        const T* object = Arg<const T*>::read(vm, idx);
        if (object == nullptr)
            throw ScriptError("argument " + std::to_string(idx - 1) + " must not be null");
        return object;
    }
    static const T& pass(Stored& s) { return *s; }
};
// A user pointer (or null); the callee checks what it may read there.
template <>
struct Arg<const void*> {
    using Stored = const void*;
    static Stored read(HSQUIRRELVM vm, SQInteger idx)
    {
        if (sq_gettype(vm, idx) == OT_NULL)
            return nullptr;
        SQUserPointer p = nullptr;
        if (sq_gettype(vm, idx) != OT_USERPOINTER || sq_getuserpointer(vm, idx, &p) != SQ_OK)
            throw ScriptError("argument " + std::to_string(idx - 1) + " is not a user pointer");
        return p;
    }
    static const void* pass(Stored& s) { return s; }
};

// ---- results ----
inline void pushResult(HSQUIRRELVM vm, bool b) { sq_pushbool(vm, b ? SQTrue : SQFalse); }
inline void pushResult(HSQUIRRELVM vm, const std::string& s)
{
    sq_pushstring(vm, s.data(), static_cast<SQInteger>(s.size()));
}
inline void pushResult(HSQUIRRELVM vm, const char* s)
{
    if (s == nullptr)
        sq_pushnull(vm);
    else
        sq_pushstring(vm, s, -1);
}
template <typename T>
std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>> pushResult(HSQUIRRELVM vm, T i)
{
    sq_pushinteger(vm, static_cast<SQInteger>(i));
}
template <typename T>
std::enable_if_t<std::is_floating_point_v<T>> pushResult(HSQUIRRELVM vm, T f)
{
    sq_pushfloat(vm, static_cast<SQFloat>(f));
}
// Raw memory goes to the script as a user pointer (null gives null).
inline void pushResult(HSQUIRRELVM vm, void* p)
{
    if (p == nullptr)
        sq_pushnull(vm);
    else
        sq_pushuserpointer(vm, p);
}
template <typename T>
std::enable_if_t<std::is_class_v<T>> pushResult(HSQUIRRELVM vm, T* object)
{
    if (object == nullptr) {
        sq_pushnull(vm);
        return;
    }
    struct Borrowed final : InstanceBox {
        using InstanceBox::InstanceBox;
    };
    pushBoxedInstance(vm, typeTag<T>(), std::make_unique<Borrowed>(object));
}
template <typename T>
void pushResult(HSQUIRRELVM vm, const std::shared_ptr<T>& object)
{
    if (!object) {
        sq_pushnull(vm);
        return;
    }
    pushBoxedInstance(vm, typeTag<T>(), std::make_unique<SharingBox<T, std::shared_ptr<T>>>(object));
}
template <typename T>
auto pushResult(HSQUIRRELVM vm, const T& value) -> decltype(pushScriptValue(vm, value))
{
    return pushScriptValue(vm, value);
}

// Calls f with the arguments read from stack positions first, first + 1, ...; pushes its result.
// Returns the native function's result count.
template <typename... A, typename F>
SQInteger callWithArguments(HSQUIRRELVM vm, SQInteger first, F&& f)
{
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> SQInteger {
        std::tuple<typename Arg<A>::Stored...> stored{Arg<A>::read(vm, first + SQInteger(I))...};
        using R = decltype(f(Arg<A>::pass(std::get<I>(stored))...));
        if constexpr (std::is_void_v<R>) {
            f(Arg<A>::pass(std::get<I>(stored))...);
            return 0;
        } else {
            pushResult(vm, f(Arg<A>::pass(std::get<I>(stored))...));
            return 1;
        }
    }(std::index_sequence_for<A...>{});
}

template <typename M>
struct MemberTraits;
template <typename C, typename R, typename... A>
struct MemberTraits<R (C::*)(A...)> {
    static constexpr int arity = sizeof...(A);
    template <typename T>
    static SQInteger call(HSQUIRRELVM vm, T* self, R (C::*m)(A...))
    {
        return callWithArguments<A...>(vm, 2, [&](auto&&... a) -> R { return (self->*m)(a...); });
    }
};
template <typename C, typename R, typename... A>
struct MemberTraits<R (C::*)(A...) const> {
    static constexpr int arity = sizeof...(A);
    template <typename T>
    static SQInteger call(HSQUIRRELVM vm, T* self, R (C::*m)(A...) const)
    {
        return callWithArguments<A...>(vm, 2, [&](auto&&... a) -> R { return (self->*m)(a...); });
    }
};

// A free function taking the object first serves as a method too: f(self, arguments...).
template <typename C, typename R, typename... A>
struct MemberTraits<R (*)(C&, A...)> {
    static constexpr int arity = sizeof...(A);
    template <typename T>
    static SQInteger call(HSQUIRRELVM vm, T* self, R (*f)(C&, A...))
    {
        return callWithArguments<A...>(vm, 2, [&](auto&&... a) -> R { return f(*self, a...); });
    }
};

template <typename F>
struct FunctionTraits;
template <typename R, typename... A>
struct FunctionTraits<R (*)(A...)> {
    static constexpr int arity = sizeof...(A);
    static SQInteger call(HSQUIRRELVM vm, R (*f)(A...)) { return callWithArguments<A...>(vm, 2, f); }
};

// Runs f(self) with the native object of `this` (position 1); any failure becomes the call's error.
template <typename T, typename F>
SQInteger onSelf(HSQUIRRELVM vm, F&& f)
{
    try {
        InstanceBox* box = boxOf(vm, 1, typeTag<T>(), true);
        if (box == nullptr)
            return SQ_ERROR;
        return f(*static_cast<T*>(box->object));
    } catch (...) {
        return reportException(vm);
    }
}

template <typename T, typename M>
SQInteger memberThunk(HSQUIRRELVM vm)
{
    return onSelf<T>(vm, [vm](T& self) { return MemberTraits<M>::call(vm, &self, freeValue<M>(vm)); });
}

template <typename T, typename V>
SQInteger propertyGetThunk(HSQUIRRELVM vm)
{
    return onSelf<T>(vm, [vm](T& self) -> SQInteger {
        pushResult(vm, freeValue<V (*)(T&)>(vm)(self));
        return 1;
    });
}

template <typename T, typename V>
SQInteger propertySetThunk(HSQUIRRELVM vm)
{
    return onSelf<T>(vm, [vm](T& self) -> SQInteger {
        typename Arg<V>::Stored value = Arg<V>::read(vm, 2);
        freeValue<void (*)(T&, V)>(vm)(self, Arg<V>::pass(value));
        return 0;
    });
}

template <typename F>
SQInteger functionThunk(HSQUIRRELVM vm)
{
    try {
        return FunctionTraits<F>::call(vm, freeValue<F>(vm));
    } catch (...) {
        return reportException(vm);
    }
}

template <typename T>
SQInteger rawMemberThunk(HSQUIRRELVM vm)
{
    return onSelf<T>(vm, [vm](T& self) {
        const auto f = freeValue<SQInteger (*)(HSQUIRRELVM, T&)>(vm);
        sq_pop(vm, 1); // the free value: the stack holds this and the arguments only
        return f(vm, self);
    });
}

template <typename T, typename V>
SQInteger variableGetThunk(HSQUIRRELVM vm)
{
    return onSelf<T>(vm, [vm](T& self) -> SQInteger {
        pushResult(vm, self.*freeValue<V T::*>(vm));
        return 1;
    });
}

template <typename T, typename V>
SQInteger variableSetThunk(HSQUIRRELVM vm)
{
    return onSelf<T>(vm, [vm](T& self) -> SQInteger {
        self.*freeValue<V T::*>(vm) = Arg<V>::read(vm, 2);
        return 0;
    });
}

template <typename T, typename... A>
SQInteger constructorThunk(HSQUIRRELVM vm)
{
    try {
        if (sq_gettype(vm, 1) != OT_INSTANCE)
            return sq_throwerror(vm, kNotStaticError);
        SQUserPointer old = nullptr;
        sq_getinstanceup(vm, 1, &old, nullptr);
        if (old != nullptr)
            return sq_throwerror(vm, "the instance is already constructed");
        std::unique_ptr<T> object;
        callWithArguments<A...>(vm, 2, [&](auto&&... a) { object = std::make_unique<T>(a...); });
        auto box = std::make_unique<OwningBox<T>>(std::move(object));
        sq_setinstanceup(vm, 1, box.release());
        releaseInstanceBox(vm, 1);
        return 0;
    } catch (...) {
        return reportException(vm);
    }
}

// A class under construction; members are added as they come (see ScriptClass).
class ClassBuilder {
public:
    ClassBuilder(HSQUIRRELVM vm, std::string name, SQUserPointer tag);
    ~ClassBuilder();
    ClassBuilder(const ClassBuilder&) = delete;
    ClassBuilder& operator=(const ClassBuilder&) = delete;

    // Adds the native closure on top of the stack (popped) as the member name taking arity arguments
    // (-1: any number, the closure checks itself).
    void addMethod(const std::string& name, int arity, bool isStatic);
    // Adds the value on top of the stack (popped) as a static member.
    void addStatic(const std::string& name);
    // Adds the getter and the setter closures on top of the stack (setter on top; both popped).
    void addVariable(const std::string& name);
    // Registers the class for its type and sets it in the root table under its name.
    void bind();

    HSQUIRRELVM vm;

private:
    struct Overloads {
        HSQOBJECT byArity; // array: index = argument count + 1, null where no registration takes it
        int maxArity = -1;
        bool isStatic = false;
    };
    void setSlot(const std::string& name, bool isStatic);

    std::string name;
    SQUserPointer tag;
    HSQOBJECT cls;
    HSQOBJECT getters;
    HSQOBJECT setters;
    std::map<std::string, Overloads> overloads;
    bool bound = false;
};

} // namespace binding

template <typename T>
class ScriptClass {
public:
    ScriptClass(HSQUIRRELVM vm, const std::string& scriptName) : builder(vm, scriptName, binding::typeTag<T>()) {}

    // A constructor taking A...; several arities may be registered.
    template <typename... A>
    ScriptClass& constructor()
    {
        sq_newclosure(builder.vm, &binding::constructorThunk<T, A...>, 0);
        builder.addMethod("constructor", int(sizeof...(A)), false);
        return *this;
    }

    template <typename M>
    ScriptClass& method(const std::string& name, M member)
    {
        binding::pushFreeValue(builder.vm, member);
        sq_newclosure(builder.vm, &binding::memberThunk<T, M>, 1);
        builder.addMethod(name, binding::MemberTraits<M>::arity, false);
        return *this;
    }

    // A method written against the machine: f(vm, self) reads its arguments from position 2 on and
    // returns the native function's result (1 with a pushed value, 0 without, SQ_ERROR on error).
    // arity -1: any number of arguments.
    ScriptClass& rawMethod(const std::string& name, SQInteger (*f)(HSQUIRRELVM, T&), int arity)
    {
        binding::pushFreeValue(builder.vm, f);
        sq_newclosure(builder.vm, &binding::rawMemberThunk<T>, 1);
        builder.addMethod(name, arity, false);
        return *this;
    }

    template <typename F>
    ScriptClass& staticMethod(const std::string& name, F function)
    {
        binding::pushFreeValue(builder.vm, function);
        sq_newclosure(builder.vm, &binding::functionThunk<F>, 1);
        builder.addMethod(name, binding::FunctionTraits<F>::arity, true);
        return *this;
    }

    // A static function written against the machine (arguments from position 2 on).
    ScriptClass& rawStaticMethod(const std::string& name, SQFUNCTION f, int arity)
    {
        sq_newclosure(builder.vm, f, 0);
        builder.addMethod(name, arity, true);
        return *this;
    }

    template <typename V>
    ScriptClass& staticValue(const std::string& name, const V& value)
    {
        binding::pushResult(builder.vm, value);
        builder.addStatic(name);
        return *this;
    }

    // A static member whose value push() leaves on the stack.
    template <typename Push>
    ScriptClass& staticValueFrom(const std::string& name, Push&& push)
    {
        push(builder.vm);
        builder.addStatic(name);
        return *this;
    }

    template <typename V>
    ScriptClass& variable(const std::string& name, V T::*member)
    {
        binding::pushFreeValue(builder.vm, member);
        sq_newclosure(builder.vm, &binding::variableGetThunk<T, V>, 1);
        binding::pushFreeValue(builder.vm, member);
        sq_newclosure(builder.vm, &binding::variableSetThunk<T, V>, 1);
        builder.addVariable(name);
        return *this;
    }

    // A member read through get(self) and written through set(self, value).
    template <typename V>
    ScriptClass& property(const std::string& name, V (*get)(T&), void (*set)(T&, V))
    {
        binding::pushFreeValue(builder.vm, get);
        sq_newclosure(builder.vm, &binding::propertyGetThunk<T, V>, 1);
        binding::pushFreeValue(builder.vm, set);
        sq_newclosure(builder.vm, &binding::propertySetThunk<T, V>, 1);
        builder.addVariable(name);
        return *this;
    }

    void bind() { builder.bind(); }

private:
    binding::ClassBuilder builder;
};

// Sets the root slot name to a borrowed instance of object's class, or to null for a null object.
template <typename T>
void setRootInstance(HSQUIRRELVM vm, const char* name, T* object)
{
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    try {
        binding::pushResult(vm, object);
    } catch (...) {
        sq_settop(vm, top);
        throw;
    }
    sq_newslot(vm, -3, SQFalse);
    sq_settop(vm, top);
}

// Pushes a script-owned instance of a new native object (deleted with the instance).
template <typename T>
void pushInstance(HSQUIRRELVM vm, std::unique_ptr<T> object)
{
    if (!object) {
        sq_pushnull(vm);
        return;
    }
    binding::pushBoxedInstance(vm, binding::typeTag<T>(), std::make_unique<OwningBox<T>>(std::move(object)));
}

// Pushes an instance that keeps a shared reference (std::shared_ptr or Toolkit::SharedPtr) to object.
template <typename T, typename Holder>
void pushSharedInstance(HSQUIRRELVM vm, Holder object)
{
    if (!object) {
        sq_pushnull(vm);
        return;
    }
    binding::pushBoxedInstance(vm, binding::typeTag<T>(), std::make_unique<SharingBox<T, Holder>>(std::move(object)));
}

// The native object of the instance at idx when it is of T's class, else null (no error is set).
template <typename T>
T* instanceOf(HSQUIRRELVM vm, SQInteger idx)
{
    InstanceBox* box = binding::boxOf(vm, idx, binding::typeTag<T>(), false);
    return box ? static_cast<T*>(box->object) : nullptr;
}

// Sets a native function as the root slot name; arity: its argument count, -1 for any number.
void setRootFunction(HSQUIRRELVM vm, const char* name, SQFUNCTION f, int arity);

// Sets a typed native function (arguments and result converted as for methods) as the root slot name.
template <typename R, typename... A>
void bindRootFunction(HSQUIRRELVM vm, const char* name, R (*f)(A...))
{
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    binding::pushFreeValue(vm, f);
    sq_newclosure(vm, &binding::functionThunk<R (*)(A...)>, 1);
    sq_setnativeclosurename(vm, -1, name);
    sq_setparamscheck(vm, SQInteger(sizeof...(A)) + 1, nullptr);
    sq_newslot(vm, -3, SQFalse);
    sq_settop(vm, top);
}

// Sets the root slot name to a value pushed by push(vm).
template <typename Push>
void setRootValue(HSQUIRRELVM vm, const char* name, Push&& push)
{
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    push(vm);
    sq_newslot(vm, -3, SQFalse);
    sq_settop(vm, top);
}

// The text of the root functions that forward to the methods of a root instance, one line per method:
// "function NAME(a, b) { return ::OBJECT.NAME(a, b); }\n". Up to eight arguments (a..h). Throws
// std::invalid_argument for another count.
std::string methodToRootFunctionSource(const std::string& alias, const std::string& object, const std::string& method,
                                       int arity);
std::string rootForwarders(const std::string& object, const std::vector<std::pair<std::string, int>>& methods);

// What a registration throws when the forwarder text of a class does not compile or run.
class ScriptRegistrationError : public std::runtime_error {
public:
    explicit ScriptRegistrationError(const std::string& className)
        : std::runtime_error("Method to root function script execution for class " + className + " failed!")
    {
    }
};

} // namespace Toolkit

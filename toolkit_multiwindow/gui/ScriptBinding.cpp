/*
 * Builds Squirrel classes around native objects and binds native functions into the root table.
 * Each native object lives in an InstanceBox attached to a script instance, and a release hook
 * deletes the box when the instance is freed. Each class is stored in the registry under its type
 * tag, so pushBoxedInstance can find it again. ClassBuilder holds references to the class, its
 * overload arrays and its getter and setter tables while it builds. Overloads of one name share an
 * array indexed by argument count, and member variables go through _get and _set metamethods. The
 * checked helper turns a failed step into a thrown exception.
 */
#include "toolkit_multiwindow/gui/ScriptBinding.h"

#include <stdexcept>

namespace Toolkit {

namespace binding {

namespace {

constexpr const char* kWrongArgumentCount = "wrong number of parameters";

// The release hook of every boxed instance: it deletes the box whose ownership pushBoxedInstance
// handed to the instance.
SQInteger releaseBox(SQUserPointer box, SQInteger)
{
    delete static_cast<InstanceBox*>(box);
    return 1;
}

// Adds a reference so the object outlives the pop; the caller must release it, as the ClassBuilder
// destructor does.
HSQOBJECT takeTop(HSQUIRRELVM vm)
{
    HSQOBJECT o;
    sq_resetobject(&o);
    sq_getstackobj(vm, -1, &o);
    sq_addref(vm, &o);
    sq_pop(vm, 1);
    return o;
}

void checked(HSQUIRRELVM vm, SQRESULT result)
{
    if (result == SQ_OK)
        return;
    // Appends the script's last error text when that text is a string, and pops it so the stack is
    // restored before throwing.
    sq_getlasterror(vm);
    std::string text = "script binding failed";
    const SQChar* s = nullptr;
    if (sq_gettype(vm, -1) == OT_STRING && sq_getstring(vm, -1, &s) == SQ_OK)
        text += std::string(": ") + s;
    sq_pop(vm, 1);
    throw std::runtime_error(text);
}

// Calls the overload of the argument count the call brings; the array of overloads is the free value.
SQInteger dispatchByArity(HSQUIRRELVM vm)
{
    // Stack slot 1 is this, the arguments follow, and the overload array sits on top. For obj.f(a,
    // b) the top is 4 and count is 3, the index addMethod used for arity 2.
    const SQInteger overloads = sq_gettop(vm);
    const SQInteger count = overloads - 1; // this and the arguments
    sq_pushinteger(vm, count);
    // A missing or null entry means no overload takes that many arguments.
    if (sq_get(vm, overloads) != SQ_OK || sq_gettype(vm, -1) == OT_NULL)
        return sq_throwerror(vm, kWrongArgumentCount);
    // Pushes this and the arguments again above the found closure, calls it, and returns its
    // result, which the call leaves on top.
    for (SQInteger i = 1; i <= count; ++i)
        sq_push(vm, i);
    if (sq_call(vm, count, SQTrue, SQFalse) != SQ_OK)
        return SQ_ERROR;
    return 1;
}

// _get of a class with member variables: calls the getter of the key; the getters table is the free value.
SQInteger getVariable(HSQUIRRELVM vm)
{
    // Slot 1 is the instance, 2 the key and 3 the getters table; a key without a getter raises a
    // script error.
    sq_push(vm, 2);
    if (sq_rawget(vm, 3) != SQ_OK)
        return sq_throwerror(vm, "the index does not exist");
    // The instance becomes the getter's this.
    sq_push(vm, 1);
    if (sq_call(vm, 1, SQTrue, SQFalse) != SQ_OK)
        return SQ_ERROR;
    return 1;
}

// _set: calls the setter of the key with the value; the setters table is the free value.
SQInteger setVariable(HSQUIRRELVM vm)
{
    // Slot 3 holds the assigned value and slot 4 the setters table; the setter is called with the
    // instance as this and the value as its argument.
    sq_push(vm, 2);
    if (sq_rawget(vm, 4) != SQ_OK)
        return sq_throwerror(vm, "the index does not exist");
    sq_push(vm, 1);
    sq_push(vm, 3);
    if (sq_call(vm, 2, SQFalse, SQFalse) != SQ_OK)
        return SQ_ERROR;
    return 0;
}

} // namespace

SQInteger reportException(HSQUIRRELVM vm) noexcept
{
    try {
        // Rethrows the exception being handled, so this must be called inside a catch block; the
        // exception becomes a script error whose result the caller returns.
        throw;
    } catch (const std::exception& e) {
        return sq_throwerror(vm, e.what());
    } catch (const char* text) {
        return sq_throwerror(vm, text ? text : "native error");
    } catch (...) {
        return sq_throwerror(vm, "native exception");
    }
}

InstanceBox* boxOf(HSQUIRRELVM vm, SQInteger idx, SQUserPointer tag, bool reportErrors)
{
    // Rejects values that are not instances, instances of a class with another tag, and instances
    // without a box. With reportErrors the script error is raised, and the caller still returns
    // it.
    const SQObjectType type = sq_gettype(vm, idx);
    if (type != OT_INSTANCE) {
        if (reportErrors)
            sq_throwerror(vm, kNotStaticError); // called on the class (or as a plain function)
        return nullptr;
    }
    SQUserPointer up = nullptr;
    if (sq_getinstanceup(vm, idx, &up, tag) != SQ_OK) {
        if (reportErrors)
            sq_throwerror(vm, "the instance is of another class");
        return nullptr;
    }
    if (up == nullptr) {
        if (reportErrors)
            sq_throwerror(vm, kNoNativeObjectError);
        return nullptr;
    }
    return static_cast<InstanceBox*>(up);
}

void releaseInstanceBox(HSQUIRRELVM vm, SQInteger idx)
{
    sq_setreleasehook(vm, idx, &releaseBox);
}

bool pushRegisteredClass(HSQUIRRELVM vm, SQUserPointer tag)
{
    // Looks up the class by its tag pointer; on any failure the stack is as it was before the
    // call.
    sq_pushregistrytable(vm);
    sq_pushuserpointer(vm, tag);
    if (sq_rawget(vm, -2) != SQ_OK) {
        sq_pop(vm, 1);
        return false;
    }
    sq_remove(vm, -2);
    if (sq_gettype(vm, -1) != OT_CLASS) {
        sq_pop(vm, 1);
        return false;
    }
    return true;
}

void registerClass(HSQUIRRELVM vm, SQUserPointer tag, HSQOBJECT cls)
{
    sq_pushregistrytable(vm);
    sq_pushuserpointer(vm, tag);
    sq_pushobject(vm, cls);
    const SQRESULT result = sq_newslot(vm, -3, SQFalse);
    // Puts the stack back before checked may throw.
    sq_pop(vm, result == SQ_OK ? 1 : 3);
    checked(vm, result);
}

void pushBoxedInstance(HSQUIRRELVM vm, SQUserPointer tag, std::unique_ptr<InstanceBox> box)
{
    // A missing native object becomes a script null, not an instance.
    if (!box) {
        sq_pushnull(vm);
        return;
    }
    if (!pushRegisteredClass(vm, tag))
        throw ScriptError("the script class of this object is not registered");
    if (sq_createinstance(vm, -1) != SQ_OK) {
        sq_pop(vm, 1);
        throw ScriptError("cannot create an instance");
    }
    // Removes the class from below the new instance; the box is then owned by the instance and
    // freed through the release hook.
    sq_remove(vm, -2);
    sq_setinstanceup(vm, -1, box.release());
    releaseInstanceBox(vm, -1);
}

ClassBuilder::ClassBuilder(HSQUIRRELVM v, std::string className, SQUserPointer typeTag)
    : vm(v), name(std::move(className)), tag(typeTag)
{
    sq_resetobject(&cls);
    sq_resetobject(&getters);
    sq_resetobject(&setters);
    // Creates a class without a base. The type tag lets boxOf check that an instance belongs to
    // this class, and takeTop keeps a reference until destruction.
    checked(vm, sq_newclass(vm, SQFalse));
    sq_settypetag(vm, -1, tag);
    cls = takeTop(vm);
}

ClassBuilder::~ClassBuilder()
{
    // Drops the builder's own references. Once bind has run, the registry and the root table still
    // hold the class.
    for (auto& [method, entry] : overloads)
        sq_release(vm, &entry.byArity);
    sq_release(vm, &getters);
    sq_release(vm, &setters);
    sq_release(vm, &cls);
}

void ClassBuilder::addMethod(const std::string& method, int arity, bool isStatic)
{
    // The closure must be on top of the stack; every path removes it with settop.
    const SQInteger closure = sq_gettop(vm);
    sq_setnativeclosurename(vm, closure, method.c_str());
    // A negative arity means no parameter check: the closure is stored directly, and any overloads
    // of the name are forgotten.
    if (arity < 0) {
        overloads.erase(method);
        sq_pushobject(vm, cls);
        sq_pushstring(vm, method.c_str(), -1);
        sq_push(vm, closure);
        const SQRESULT result = sq_newslot(vm, -3, isStatic ? SQTrue : SQFalse);
        sq_settop(vm, closure - 1);
        checked(vm, result);
        return;
    }
    // The check counts this, hence arity + 1.
    sq_setparamscheck(vm, arity + 1, nullptr);
    auto [it, added] = overloads.try_emplace(method);
    Overloads& entry = it->second;
    if (added) {
        sq_resetobject(&entry.byArity);
        sq_newarray(vm, 0);
        entry.byArity = takeTop(vm);
    }
    entry.isStatic = isStatic;
    sq_pushobject(vm, entry.byArity);
    // Grows the array so that index arity + 1 exists; for arity 2 it reaches 4 entries.
    while (sq_getsize(vm, -1) <= arity + 1) {
        sq_pushnull(vm);
        sq_arrayappend(vm, -2);
    }
    sq_pushinteger(vm, arity + 1);
    sq_push(vm, closure);
    sq_set(vm, -3);
    // Counts the overloads registered for the name. A single overload is installed as it is; with
    // more, a dispatcher closing over the array replaces the slot. Adding f with arity 1 and then
    // with arity 2 ends with the dispatcher.
    SQInteger registered = 0;
    for (SQInteger i = 0; i < sq_getsize(vm, -1); ++i) {
        sq_pushinteger(vm, i);
        if (sq_get(vm, -2) == SQ_OK) {
            registered += sq_gettype(vm, -1) != OT_NULL ? 1 : 0;
            sq_pop(vm, 1);
        }
    }
    sq_pop(vm, 1);
    sq_pushobject(vm, cls);
    sq_pushstring(vm, method.c_str(), -1);
    if (registered == 1) {
        sq_push(vm, closure);
    } else {
        sq_pushobject(vm, entry.byArity);
        sq_newclosure(vm, &dispatchByArity, 1);
        sq_setnativeclosurename(vm, -1, method.c_str());
    }
    const SQRESULT result = sq_newslot(vm, -3, isStatic ? SQTrue : SQFalse);
    sq_settop(vm, closure - 1);
    checked(vm, result);
}

void ClassBuilder::addStatic(const std::string& member)
{
    // The value on top of the stack becomes a static member of the class under the given name.
    const SQInteger value = sq_gettop(vm);
    sq_pushobject(vm, cls);
    sq_pushstring(vm, member.c_str(), -1);
    sq_push(vm, value);
    const SQRESULT result = sq_newslot(vm, -3, SQTrue);
    sq_settop(vm, value - 1);
    checked(vm, result);
}

void ClassBuilder::addVariable(const std::string& member)
{
    // Expects the getter just below the setter on top. If either is not a native closure, both are
    // dropped and an error is thrown.
    const SQInteger setter = sq_gettop(vm);
    const SQInteger getter = setter - 1;
    if (sq_gettype(vm, getter) != OT_NATIVECLOSURE || sq_gettype(vm, setter) != OT_NATIVECLOSURE) {
        sq_settop(vm, getter - 1);
        checked(vm, sq_throwerror(vm, "out of memory"));
    }
    // The first variable creates both tables and installs _get and _set once; later variables only
    // add entries.
    if (getters._type == OT_NULL) {
        sq_newtable(vm);
        getters = takeTop(vm);
        sq_newtable(vm);
        setters = takeTop(vm);
        const std::pair<const char*, SQFUNCTION> metamethods[] = {{"_get", &getVariable}, {"_set", &setVariable}};
        for (const auto& [mm, f] : metamethods) {
            sq_pushobject(vm, cls);
            sq_pushstring(vm, mm, -1);
            // Each metamethod closes over its own table, as getVariable and setVariable expect.
            sq_pushobject(vm, f == &getVariable ? getters : setters);
            sq_newclosure(vm, f, 1);
            const SQRESULT result = sq_newslot(vm, -3, SQFalse);
            sq_pop(vm, result == SQ_OK ? 1 : 3);
            checked(vm, result);
        }
    }
    const std::pair<HSQOBJECT*, SQInteger> slots[] = {{&getters, getter}, {&setters, setter}};
    for (const auto& [table, closure] : slots) {
        sq_pushobject(vm, *table);
        sq_pushstring(vm, member.c_str(), -1);
        sq_push(vm, closure);
        const SQRESULT result = sq_newslot(vm, -3, SQFalse);
        sq_pop(vm, result == SQ_OK ? 1 : 3);
        if (result != SQ_OK) {
            sq_settop(vm, getter - 1);
            checked(vm, result);
        }
    }
    sq_settop(vm, getter - 1);
}

void ClassBuilder::bind()
{
    // Only the first call registers the class under its tag and publishes it in the root table
    // under its name.
    if (bound)
        return;
    registerClass(vm, tag, cls);
    sq_pushroottable(vm);
    sq_pushstring(vm, name.c_str(), -1);
    sq_pushobject(vm, cls);
    const SQRESULT result = sq_newslot(vm, -3, SQFalse);
    sq_pop(vm, result == SQ_OK ? 1 : 3);
    checked(vm, result);
    bound = true;
}

} // namespace binding

void setRootFunction(HSQUIRRELVM vm, const char* name, SQFUNCTION f, int arity)
{
    // The stack is restored to this top whatever newslot answers.
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    sq_newclosure(vm, f, 0);
    sq_setnativeclosurename(vm, -1, name);
    // A negative arity leaves the argument count unchecked.
    if (arity >= 0)
        sq_setparamscheck(vm, arity + 1, nullptr);
    sq_newslot(vm, -3, SQFalse);
    sq_settop(vm, top);
}

std::string methodToRootFunctionSource(const std::string& alias, const std::string& object, const std::string& method,
                                       int arity)
{
    static const char* const names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    // The fixed names a to h limit a forwarder to eight arguments.
    if (arity < 0 || arity > 8)
        throw std::invalid_argument("A forwarder takes at most eight arguments");
    std::string arguments;
    for (int i = 0; i < arity; ++i)
        arguments += (i ? ", " : "") + std::string(names[i]);
    // For alias f, object gui, method g and arity 2 this gives "function f(a, b) { return
    // ::gui.g(a, b); }".
    return "function " + alias + "(" + arguments + ") { return ::" + object + "." + method + "(" + arguments + "); }\n";
}

std::string rootForwarders(const std::string& object, const std::vector<std::pair<std::string, int>>& methods)
{
    std::string text;
    for (const auto& [method, arity] : methods)
        text += methodToRootFunctionSource(method, object, method, arity);
    return text;
}

} // namespace Toolkit

// The binding layer on a bare machine: classes with and without constructors, overloads by argument
// count, statics, member variables, owned, shared and borrowed instances, and the error texts.

#include "toolkit_multiwindow/gui/PluginGuiSquirrel.h"
#include "toolkit_multiwindow/gui/ScriptBinding.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

using namespace Toolkit;

// alive counts the Counter objects that exist, so the instance tests can tell which objects the
// machine deleted.
struct Counter {
    static inline int alive = 0;
    Counter() { ++alive; }
    explicit Counter(int v) : value(v) { ++alive; }
    ~Counter() { --alive; }
    int add(int n) { return value += n; }
    int addTwo(int a, int b) { return value += a + b; }
    std::string name() const { return "counter"; }
    // A null argument gives -1 instead of being dereferenced.
    int absorb(Counter* other) { return other ? value += other->value : -1; }
    // Throws either a plain C string or a std::runtime_error, so both error paths of the binding
    // are checked for their texts.
    void fail(const std::string& how)
    {
        if (how == "text")
            throw "thrown text";
        throw std::runtime_error("runtime failure");
    }
    int value = 0;
    float ratio = 0.5f;
};

struct Plain {
    int get() { return 1; }
};

int twice(int x) { return 2 * x; }

// Each test gets a new machine. Counter is bound with two constructors, two "add" overloads that
// differ only in argument count, a static function, a static value and two member variables. Plain
// is bound with no constructor.
struct Binding : ::testing::Test {
    Binding()
    {
        sq_pushroottable(vm);
        ScriptClass<Counter>(vm, "Counter")
            .constructor<>()
            .constructor<int>()
            .method("add", &Counter::add)
            .method("add", &Counter::addTwo)
            .method("name", &Counter::name)
            .method("absorb", &Counter::absorb)
            .method("fail", &Counter::fail)
            .staticMethod("twice", &twice)
            .staticValue("limit", 10)
            .variable("value", &Counter::value)
            .variable("ratio", &Counter::ratio)
            .bind();
        ScriptClass<Plain>(vm, "Plain").method("get", &Plain::get).bind();
    }
    // vm is null when a test has already closed the machine itself.
    ~Binding() override
    {
        if (vm)
            sq_close(vm);
    }

    // Returns the result as JSON or, on failure, the error text, and always restores the stack top
    // it found.
    nlohmann::json run(const std::string& code, bool expectError = false)
    {
        const SQInteger top = sq_gettop(vm);
        const int status = PluginGuiSquirrel::runScriptBuffer(vm, code.data(), int(code.size()), true, false);
        EXPECT_EQ(status, expectError ? -1 : 0) << code;
        nlohmann::json result;
        if (status == 0) {
            result = jsonFromSquirrel(vm, -1);
        } else {
            sq_getlasterror(vm);
            result = stringFromSquirrel(vm, -1);
        }
        sq_settop(vm, top);
        return result;
    }

    HSQUIRRELVM vm = sq_open(1024, 4096, 0);
};

TEST_F(Binding, MethodsOverloadsStaticsAndVariables)
{
    // Trace: add(2) gives 2, add(1, 2) gives 5, twice is reachable from the class and from an
    // instance, and c.value ends at 5.
    EXPECT_EQ(run("var c = Counter(); return [c.add(2), c.add(1, 2), c.name(), Counter.twice(4), c.twice(5), "
                  "Counter.limit, c.value]"),
              nlohmann::json::parse(R"([2, 5, "counter", 8, 10, 10, 5])"));
    // ratio is a float, so the 2 written by the script comes back as 2.0. absorb adds Counter(1)'s
    // value to 9, giving 10.
    EXPECT_EQ(run("var c = Counter(7); c.value = 9; c.ratio = 2; return [c.value, c.ratio, c.absorb(Counter(1))]"),
              nlohmann::json::parse("[9, 2.0, 10]"));
}

TEST_F(Binding, ErrorsAreScriptErrorsWithTheirTexts)
{
    struct Case {
        const char* code;
        const char* error;
    };
    // Cases: calling a method on the class itself; too few or too many arguments for every
    // overload; an extra constructor argument; Plain has no native object because it has no
    // constructor; both thrown kinds keep their texts; and a Plain passed where a Counter is
    // expected.
    const Case cases[] = {
        {"return Counter.add(1)", kNotStaticError},
        {"return Counter().add()", "wrong number of parameters"},
        {"return Counter().add(1, 2, 3)", "wrong number of parameters"},
        {"return Counter(1, 2)", "wrong number of parameters"},
        {"return Plain().get()", kNoNativeObjectError},
        {"return Counter().fail(\"text\")", "thrown text"},
        {"return Counter().fail(\"other\")", "runtime failure"},
        {"return Counter().absorb(Plain())", "argument 1 is not an object of the expected class"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code, true), c.error) << c.code;
    // Reading a member that was never bound is only checked to be an error.
    run("return Counter().missing", true);
}

TEST_F(Binding, OwnedSharedAndBorrowedInstances)
{
    Counter::alive = 0;
    // The ten counters are owned by the script and are gone once run resets the stack.
    run("var list = []; for (var i = 0; i < 10; i++) list.append(Counter(i)); return list.len()");
    EXPECT_EQ(Counter::alive, 0); // script-owned: deleted with their instances

    Counter borrowed(1);
    // A borrowed root instance: the script's add changes the native object itself.
    setRootInstance(vm, "shared", &borrowed);
    EXPECT_EQ(run("return shared.add(3)"), 4);
    EXPECT_EQ(borrowed.value, 4);
    setRootInstance<Counter>(vm, "none", nullptr);
    EXPECT_EQ(run("return none"), nullptr);

    auto object = std::make_shared<Counter>(5);
    // The shared instance holds one more reference until its script value is popped and collected.
    pushSharedInstance<Counter>(vm, object);
    EXPECT_EQ(object.use_count(), 2);
    EXPECT_EQ(instanceOf<Counter>(vm, -1), object.get());
    // instanceOf checks the bound class, so a Counter at the top does not come back as a Plain.
    EXPECT_EQ(instanceOf<Plain>(vm, -1), nullptr);
    sq_pop(vm, 1);
    sq_collectgarbage(vm);
    EXPECT_EQ(object.use_count(), 1);

    pushInstance(vm, std::make_unique<Counter>(9));
    sq_close(vm); // an instance still on the stack goes with the machine
    vm = nullptr;
    EXPECT_EQ(borrowed.value, 4);
    // The uniquely owned Counter(9) went with the machine. Only borrowed and the shared object are
    // left, giving 2.
    EXPECT_EQ(Counter::alive, 2); // the borrowed and the shared object remain
}

TEST(Forwarders, TextPerArgumentCount)
{
    // Forwarders name their arguments a, b, c…; eight is the most allowed, and nine throws.
    EXPECT_EQ(methodToRootFunctionSource("setCursor", "os", "setCursor", 2),
              "function setCursor(a, b) { return ::os.setCursor(a, b); }\n");
    EXPECT_EQ(methodToRootFunctionSource("getCursorX", "os", "getCursorX", 0),
              "function getCursorX() { return ::os.getCursorX(); }\n");
    EXPECT_EQ(methodToRootFunctionSource("startDrag", "os", "startDrag", 8),
              "function startDrag(a, b, c, d, e, f, g, h) { return ::os.startDrag(a, b, c, d, e, f, g, h); }\n");
    EXPECT_THROW(methodToRootFunctionSource("x", "o", "x", 9), std::invalid_argument);
    EXPECT_EQ(ScriptRegistrationError("Toolkit::OSInterface").what(),
              std::string("Method to root function script execution for class Toolkit::OSInterface failed!"));
}

} // namespace

#pragma once
// A machine with a root table, plus helpers to compile text, run it and read results.

#include "script_engine/SqApi.h"
#include "script_engine/SqCompiler.h"
#include "script_engine/SqString.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqUserData.h"
#include "script_engine/SqVM.h"

#include <gtest/gtest.h>

#include <string>

#ifndef SQ_SUCCEEDED
#define SQ_SUCCEEDED(r) ((r) >= 0)
#define SQ_FAILED(r) ((r) < 0)
#endif

class CompilerTest : public ::testing::Test {
protected:
    CompilerTest() { v_ = sq_open(1024, 4096, 0); }
    ~CompilerTest() override { sq_close(v_); }

    // Compiles text into a closure on the stack; false (with the message in Error()) on failure.
    bool CompileText(const std::string& text, const char* name = "test")
    {
        return SQ_SUCCEEDED(sq_compilebuffer(v_, text.data(), SQInteger(text.size()), name, SQTrue));
    }
    std::string Error()
    {
        sq_getlasterror(v_);
        const SQChar* s = "";
        sq_getstring(v_, -1, &s);
        std::string r = s;
        sq_pop(v_, 1);
        return r;
    }
    // The main prototype of the last successful compilation (the closure on top of the stack).
    SQFunctionProto* TopProto()
    {
        HSQOBJECT o;
        sq_getstackobj(v_, -1, &o);
        return _closure(o)->Proto();
    }
    // Compiles and runs text; the returned value stays on the stack (popped by the caller's helper).
    bool Run(const std::string& text)
    {
        if (!CompileText(text)) {
            ADD_FAILURE() << "compile: " << Error();
            return false;
        }
        sq_pushroottable(v_);
        if (SQ_FAILED(sq_call(v_, 1, SQTrue, SQTrue))) {
            ADD_FAILURE() << "run: " << Error();
            sq_pop(v_, 1);
            return false;
        }
        sq_remove(v_, -2);
        return true;
    }
    SQInteger RunInt(const std::string& text)
    {
        SQInteger i = -999999;
        if (Run(text)) {
            EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v_, -1, &i))) << text;
            sq_pop(v_, 1);
        }
        return i;
    }
    std::string RunString(const std::string& text)
    {
        std::string r = "<fail>";
        if (Run(text)) {
            const SQChar* s = nullptr;
            if (SQ_SUCCEEDED(sq_getstring(v_, -1, &s))) r = s;
            sq_pop(v_, 1);
        }
        return r;
    }
    std::string CompileError(const std::string& text)
    {
        if (CompileText(text)) {
            sq_pop(v_, 1);
            return "<compiled>";
        }
        return Error();
    }

    HSQUIRRELVM v_;
};


#pragma once
// One engine instance (allocator context + shared state) per test, and small value helpers.

#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"

#include <gtest/gtest.h>

class EngineTest : public ::testing::Test {
protected:
    EngineTest()
    {
        ctx_ = SQAllocatorContext::Create(4096, 0);
        ss_ = SQSharedState::Create(ctx_);
        baselineBlocks_ = ctx_->liveBlocks;
    }
    ~EngineTest() override
    {
        SQSharedState::Destroy(ss_);
        EXPECT_EQ(ctx_->liveBlocks, 0) << "engine blocks leaked past shutdown";
        SQAllocatorContext::Destroy(ctx_);
    }

    SQObjectPtr Str(const char* s, SQInteger len = -1) { return SQStr(ss_, s, len); }
    // Blocks allocated since the engine was opened and still alive.
    int64_t BlocksSinceOpen() const { return ctx_->liveBlocks - baselineBlocks_; }

    SQAllocatorContext* ctx_;
    SQSharedState* ss_;
    int64_t baselineBlocks_;
};

#pragma once

#include "MosquittoBroker.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace kolvanto::test {

// One private broker for a whole test suite, started again before a test when an earlier
// test stopped or killed it. TestBase is the gtest base (Test, or TestWithParam<...>).
template <class TestBase = ::testing::Test> class BrokerSuite : public TestBase
{
protected:
    static void SetUpTestSuite() { startBroker({}); }
    static void TearDownTestSuite() { broker.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(broker) << "the suite's broker did not start";
        if (!broker->isRunning()) {
            ASSERT_TRUE(broker->start()) << broker->error();
        }
    }

    static void startBroker(MosquittoBroker::Options options)
    {
        broker = std::make_unique<MosquittoBroker>(std::move(options));
        ASSERT_TRUE(broker->start()) << broker->error();
    }

    inline static std::unique_ptr<MosquittoBroker> broker;
};

} // namespace kolvanto::test

// The preview's preparation thread: cancel at each moment, the job's error handed back once,
// done seen by a poller with the job's writes, a stop at destruction, and a second start.
// Run under ThreadSanitizer too (scripts/test.sh), where a missing hand-off is a finding.
#include "report/preview/preview_worker.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "report/model/template_file.h"
#include "report/pages/page_store.h"
#include "report/prepare/dataset.h"
#include "report/prepare/prepare.h"
#include "tests/report/test_util.h"

namespace kw::report {
namespace {

using namespace std::chrono_literals;

// A job held until the test opens its gate; then it stops if asked to, or returns.
struct GatedJob {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::promise<void> started;

  PreviewWorker::Job job() {
    auto begun = std::make_shared<std::promise<void>>(std::move(started));
    std::shared_future<void> wait = opened;
    return [begun, wait](const std::atomic<bool>& cancel) {
      begun->set_value();
      wait.wait();
      ThrowIfCancelled(&cancel);
    };
  }
};

TEST(PreviewWorker, ACancelStopsOnlyTheJobThatRuns) {
  enum When { BeforeStart, WhileRunning, AfterDone };
  struct Case {
    const char* name;
    When when;
    bool stopped;
  };
  const Case cases[] = {
      {"before the start: the flag starts cleared", BeforeStart, false},
      {"while the job runs: it stops", WhileRunning, true},
      {"after the job returned: its end stands", AfterDone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewWorker worker;
    GatedJob held;
    std::future<void> started = held.started.get_future();
    if (c.when == BeforeStart) worker.cancel();
    worker.start(held.job());
    started.wait();
    EXPECT_FALSE(worker.done());
    if (c.when == WhileRunning) {
      worker.cancel();
      EXPECT_TRUE(worker.cancelling());
    }
    held.gate.set_value();
    ASSERT_TRUE(worker.await(10s));
    if (c.when == AfterDone) worker.cancel();
    PreviewWorker::End end = worker.finish();
    EXPECT_EQ(end.stopped, c.stopped);
    EXPECT_FALSE(end.error);
  }
}

TEST(PreviewWorker, HandsBackTheJobsErrorOnce) {
  PreviewWorker worker;
  worker.start([](const std::atomic<bool>&) { throw Error(ErrorKind::Script, "no such field: X"); });
  PreviewWorker::End end = worker.finish();
  EXPECT_FALSE(end.stopped);
  ASSERT_TRUE(end.error);
  try {
    std::rethrow_exception(end.error);
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Script);
    EXPECT_STREQ(e.what(), "no such field: X");
  }
  // The window shows an error box per end it takes: a second one would show it again.
  PreviewWorker::End again = worker.finish();
  EXPECT_FALSE(again.error);
  EXPECT_FALSE(again.stopped);
}

// As the window does: a store prepared on the worker, its pages read while it grows, and
// done() as the only sign of the end.
TEST(PreviewWorker, APollerSeesDoneAndEverythingTheJobWrote) {
  Template tpl =
      LoadTemplateFromText(testing::ReadText(testing::SourcePath("tests/report/templates/groups.fr3")));
  MemoryDataset rows({"K"});
  for (int i = 0; i < 600; ++i) rows.addTextRow({"k" + std::to_string(i / 3)});
  PrepareOptions options;
  options.datasets = {{"D", &rows}};
  auto store = std::make_shared<PageStore>(3);
  std::size_t pagesByTheJob = 0;  // written by the job, read once done
  PreviewWorker worker;
  worker.start([&](const std::atomic<bool>& cancel) {
    PrepareOptions own = options;
    own.cancel = &cancel;
    PrepareReport(tpl, own, *store);
    pagesByTheJob = store->pageCount();
  });
  std::size_t seen = 0;
  while (!worker.done()) {
    std::size_t n = store->pageCount();
    EXPECT_GE(n, seen);
    if (n) {
      EXPECT_FALSE(store->page(n - 1)->objects.empty());
    }
    seen = n;
    std::this_thread::yield();
  }
  EXPECT_TRUE(store->complete());
  EXPECT_EQ(pagesByTheJob, store->pageCount());
  EXPECT_EQ(pagesByTheJob, PrepareReport(tpl, options).pages.size());
  EXPECT_GT(pagesByTheJob, 3u);  // more than the store keeps decoded
  EXPECT_FALSE(worker.finish().error);
}

TEST(PreviewWorker, DestroyedWhileTheJobRunsItStopsAndJoins) {
  bool returned = false;  // read after the destructor: its join orders the write
  std::promise<void> started;
  std::future<void> begun = started.get_future();
  {
    PreviewWorker worker;
    worker.start([&](const std::atomic<bool>& cancel) {
      started.set_value();
      while (!cancel) std::this_thread::yield();
      returned = true;
      throw Cancelled();
    });
    begun.wait();
  }
  EXPECT_TRUE(returned);
}

TEST(PreviewWorker, StartsAgainAfterDoneAndWhileRunning) {
  PreviewWorker worker;
  // A first job cancelled and not yet taken: the second starts with a cleared flag, and the
  // first one's end is not handed back with the second's.
  worker.start([](const std::atomic<bool>& cancel) {
    while (!cancel) std::this_thread::yield();
    throw Cancelled();
  });
  worker.cancel();
  ASSERT_TRUE(worker.await(10s));
  bool sawCancel = true;
  worker.start([&](const std::atomic<bool>& cancel) { sawCancel = cancel; });
  PreviewWorker::End end = worker.finish();
  EXPECT_FALSE(sawCancel);
  EXPECT_FALSE(end.stopped);
  EXPECT_FALSE(end.error);
  // A start while a job runs stops that job first.
  bool firstStopped = false;
  worker.start([&](const std::atomic<bool>& cancel) {
    while (!cancel) std::this_thread::yield();
    firstStopped = true;
  });
  worker.start([](const std::atomic<bool>&) {});
  EXPECT_TRUE(firstStopped);
  EXPECT_TRUE(worker.await(10s));
  EXPECT_FALSE(worker.finish().stopped);
}

}  // namespace
}  // namespace kw::report

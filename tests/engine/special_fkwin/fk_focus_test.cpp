// The focused-object step of codes 10 and 11: the option list and the numeric entry step by
// one, other types and no focus do nothing.
#include <string>
#include <vector>

#include "engine/special/funckey/fk_actions.h"
#include "fkwin_env.h"

namespace fkwin {
namespace {

std::vector<std::string> gSteps;
void ListSpy(const uint8_t* cfg, uint8_t*, int direction) {
  // Byte 20 of the configuration is the tag given to SpyObject, 21 or 22, so the recorded step
  // shows which object was reached and not just its type.
  gSteps.push_back("list " + std::to_string(cfg[20]) + " " + std::to_string(direction));
}
void EntrySpy(const uint8_t* cfg, uint8_t*, int direction) {
  gSteps.push_back("entry " + std::to_string(cfg[20]) + " " + std::to_string(direction));
}

TEST_F(FkWinTest, StepFocusedObjectStepsListsAndEntriesOnly) {
  for (uint16_t t : {uint16_t(OBJ_OPTION_LIST), uint16_t(OBJ_NUMERIC_ENTRY)}) RegisterSpyType(t);
  ASSERT_TRUE(LoadPanel({SpyObject(OBJ_OPTION_LIST, 21, 256), SpyObject(OBJ_NUMERIC_ENTRY, 22, 320)}));
  ScrRec* r = Base();
  SetFocusStep(OBJ_OPTION_LIST, ListSpy);
  SetFocusStep(OBJ_NUMERIC_ENTRY, EntrySpy);
  struct Case {
    uint16_t focus;
    int direction;
    std::vector<std::string> steps;
  };
  // The two spy objects sit at 3 and 4 on the panel. The trend and the recipe table get no step
  // function here, NO_ENTRY means no focus, and 200 lies past the last object, so none of them
  // records a step.
  const Case cases[] = {
      {3, 1, {"list 21 1"}},      {3, -1, {"list 21 -1"}}, {4, 1, {"entry 22 1"}},
      {4, -1, {"entry 22 -1"}}, {kTrend, 1, {}},         {kTable, -1, {}},
      {NO_ENTRY, 1, {}},           {200, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.focus) + " " + std::to_string(c.direction));
    gSteps.clear();
    r->focus = c.focus;
    StepFocusedObject(c.direction);
    EXPECT_EQ(gSteps, c.steps);
  }
  // The step functions are global, so they are removed before other tests run.
  r->focus = NO_ENTRY;
  SetFocusStep(OBJ_OPTION_LIST, nullptr);
  SetFocusStep(OBJ_NUMERIC_ENTRY, nullptr);
}

}  // namespace
}  // namespace fkwin

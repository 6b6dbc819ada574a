// The page reaches the backend through one wrapper per bound method
// (frontend/src/shared/backend.js). The method table here is the one list:
// every wrapper must name a bound method, every bound method must have its
// wrapper, and a wrapper expects a value exactly when the method gives one.
#include <map>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "app/application.h"
#include "no_window.h"
#include "platform/scripted/scripted_dialogs.h"
#include "test_support.h"

namespace pelmora {
namespace {

// "Object.Method" -> answers with a value, as the page's wrappers declare it.
std::map<std::string, bool> page_wrappers() {
  std::string js = testing::read_file(std::string(PELMORA_SOURCE_DIR) + "/frontend/src/shared/backend.js");
  std::map<std::string, bool> out;
  std::regex block(R"(bind\('(\w+)',\s*\{([^}]*)\}\))");
  std::regex entry(R"((\w+):\s*(RESULT|NO_RESULT))");
  for (auto b = std::sregex_iterator(js.begin(), js.end(), block); b != std::sregex_iterator(); ++b) {
    std::string object = (*b)[1], body = (*b)[2];
    for (auto e = std::sregex_iterator(body.begin(), body.end(), entry); e != std::sregex_iterator(); ++e)
      out[object + "." + (*e)[1].str()] = (*e)[2] == "RESULT";
  }
  return out;
}

TEST(MethodList, PageWrappersAndTheMethodTableAgree) {
  testing::TestDb db;
  CancelledDialogs dialogs;
  testing::NoWindow shell;
  AppOptions options;
  options.log_statements = false;
  Application app(paths_under(db.dir.path()), db.db, dialogs, shell, options);

  std::map<std::string, bool> page = page_wrappers();
  ASSERT_FALSE(page.empty()) << "no wrappers found in backend.js";
  EXPECT_EQ(page, app.dispatcher().methods());
  for (const auto& [name, has_result] : app.dispatcher().methods())
    EXPECT_TRUE(page.count(name)) << name << " has no wrapper in the page";
  for (const auto& [name, has_result] : page)
    EXPECT_TRUE(app.dispatcher().methods().count(name)) << name << " is wrapped but not bound";
}

}  // namespace
}  // namespace pelmora

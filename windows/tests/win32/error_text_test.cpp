// The message of a failed COM call: a description the thread holds is shown
// only when it belongs to this failure, never one left by an earlier call.

#include "pavrel/windows/win32/error_text.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "pavrel/testing/win32/scripted_com.hpp"
#include "pavrel/testing/win32/sound_fixture.hpp"
#include "pavrel/windows/win32/com_init.hpp"

namespace pavrel::win::error_text_test {
namespace {

using testing::format_message;
using testing::leave_error_description;
using testing::leave_restricted_error;
using testing::take_error_description;

// A failing object: IPersist stands for the interface that failed.
class FailingObject final : public testing::Scripted<IPersist> {
 public:
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_ACCESSDENIED; }
};

TEST(ErrorMessage, ADescriptionIsShownOnlyWhenItBelongsToThisFailure) {
  init_com();
  const std::string system_text = format_message(static_cast<DWORD>(E_ACCESSDENIED));
  ASSERT_FALSE(system_text.empty());
  struct Case {
    const char* what;
    bool left;                       // a description is on the thread
    std::vector<IID> records_for;    // what the object says it records
    bool with_object;
    std::string expected;
  } const cases[] = {
      {"the failing interface records it: its description", true, {IID_IPersist}, true, "The disk is full."},
      {"the object records it for another interface: an earlier call's", true, {IID_IStream}, true, system_text},
      {"the object records none: an earlier call's", true, {}, true, system_text},
      {"no object to ask: an earlier call's", true, {}, false, system_text},
      {"nothing on the thread: the system's text", false, {IID_IPersist}, true, system_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingObject object;
    object.records_errors_for = c.records_for;
    if (c.left) leave_error_description(L"The disk is full.\r\n");
    const std::string message = c.with_object ? error_message(E_ACCESSDENIED, object.unknown(), IID_IPersist)
                                              : error_message(E_ACCESSDENIED);
    EXPECT_EQ(message, c.expected);
    EXPECT_FALSE(take_error_description()) << "taken, so that no later failure shows it";
    EXPECT_EQ(object.references(), 1u) << "the object is let go";
  }
}

TEST(ErrorMessage, ALeftOverDescriptionNeverPassesForTheNextFailure) {
  init_com();
  FailingObject object;
  object.records_errors_for = {IID_IPersist};
  leave_error_description(L"The disk is full.");
  // An earlier failure shows it; the next one, that left none, does not.
  EXPECT_EQ(error_message(E_ACCESSDENIED, object.unknown(), IID_IPersist), "The disk is full.");
  EXPECT_EQ(error_message(E_ACCESSDENIED, object.unknown(), IID_IPersist), format_message(static_cast<DWORD>(E_ACCESSDENIED)));
}

// A Windows Runtime call leaves a restricted error object, which names the
// code it was left for: that code, not the object, tells whether it belongs
// to this failure (Windows Runtime objects seldom answer ISupportErrorInfo).
TEST(ErrorMessage, ARestrictedDescriptionIsShownWhenItNamesThisFailuresCode) {
  init_com();
  const std::string system_text = format_message(static_cast<DWORD>(E_ACCESSDENIED));
  struct Case {
    const char* what;
    HRESULT left_for;               // the code the restricted object names
    std::wstring plain, restricted;
    std::vector<IID> records_for;   // what the object says it records
    bool with_object;
    std::string expected;
  } const cases[] = {
      {"the failing interface records it, for this code: its restricted description", E_ACCESSDENIED,
       L"Access is denied.", L"The window is on another desktop.", {IID_IPersist}, true,
       "The window is on another desktop."},
      {"without a restricted description: its plain one", E_ACCESSDENIED, L"The window is gone.\r\n", L"",
       {IID_IPersist}, true, "The window is gone."},
      {"the object records none, for this code: its restricted description", E_ACCESSDENIED, L"",
       L"The window is on another desktop.", {}, true, "The window is on another desktop."},
      {"the object records it for another interface, for this code: its restricted description", E_ACCESSDENIED,
       L"", L"The window is on another desktop.", {IID_IStream}, true, "The window is on another desktop."},
      {"no object to ask, for this code: its restricted description", E_ACCESSDENIED, L"",
       L"The window is on another desktop.", {}, false, "The window is on another desktop."},
      {"left for another code: an earlier call's", E_FAIL, L"", L"The window is on another desktop.",
       {IID_IPersist}, true, system_text},
      {"left for another code by an object that records none: an earlier call's", E_FAIL, L"The window is gone.",
       L"The window is on another desktop.", {}, true, system_text},
      {"left for another code, no object to ask: an earlier call's", E_FAIL, L"",
       L"The window is on another desktop.", {}, false, system_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingObject object;
    object.records_errors_for = c.records_for;
    leave_restricted_error(c.left_for, c.plain, c.restricted);
    const std::string message = c.with_object ? error_message(E_ACCESSDENIED, object.unknown(), IID_IPersist)
                                              : error_message(E_ACCESSDENIED);
    EXPECT_EQ(message, c.expected);
    EXPECT_FALSE(take_error_description()) << "taken, so that no later failure shows it";
    EXPECT_EQ(object.references(), 1u) << "the object is let go";
  }
}

// A call whose failure is ignored clears what it left, so that the next
// failure, whose object records descriptions but left none, shows its own
// text.
TEST(ErrorMessage, AnIgnoredFailureLeavesNothingForTheNextOne) {
  init_com();
  const std::string system_text = format_message(static_cast<DWORD>(E_ACCESSDENIED));
  struct Case {
    const char* what;
    std::function<void()> leave;
    HRESULT ignored;
  } const cases[] = {
      {"an ordinary description", [] { leave_error_description(L"The border stays."); }, E_ACCESSDENIED},
      {"a restricted one for the next failure's code",
       [] { leave_restricted_error(E_ACCESSDENIED, L"", L"The session was closed already."); }, E_ACCESSDENIED},
      {"one left by a call that answered success", [] { leave_error_description(L"The cursor stays."); }, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingObject object;
    object.records_errors_for = {IID_IPersist};
    c.leave();
    ignore_failure(c.ignored);
    EXPECT_FALSE(take_error_description()) << "cleared by the ignored call";
    c.leave();
    ignore_failure(c.ignored);
    EXPECT_EQ(error_message(E_ACCESSDENIED, object.unknown(), IID_IPersist), system_text);
  }
}

TEST(ErrorMessage, WithoutTheSystemsTextTheCodeInHexadecimal) {
  init_com();
  // A code of a facility no message table of the system knows.
  const HRESULT unknown = static_cast<HRESULT>(0xA7771234);
  ASSERT_TRUE(format_message(static_cast<DWORD>(unknown)).empty());
  leave_error_description(L"An earlier failure.");
  EXPECT_EQ(error_message(unknown), "0xA7771234");
  FailingObject object;
  leave_error_description(L"An earlier failure.");
  EXPECT_EQ(error_message(unknown, object.unknown(), IID_IPersist), "0xA7771234");
}

}  // namespace
}  // namespace pavrel::win::error_text_test

#include "settings/UserName.h"

#include <gtest/gtest.h>

using namespace brevio;

// The team's name fields start with this: a person's name, never a login.
TEST(AccountFullName, IsThePersonsNameNeverTheLoginName) {
  struct Case {
    const char* gecos;
    const char* login;
    const char* name;
  };
  const Case cases[] = {
      {"Ada Lovelace,Room 4,555-1234,,", "ada", "Ada Lovelace"},
      {"  Grace Hopper  ", "grace", "Grace Hopper"},
      {"root", "root", ""},
      {"Root", "root", ""},
      {"", "ada", ""},
      {",,,", "ada", ""},
      {"Ada", "ada-l", "Ada"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(accountFullName(QString::fromUtf8(c.gecos), QString::fromUtf8(c.login)), QString::fromUtf8(c.name))
        << c.gecos;
}

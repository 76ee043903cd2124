// The module shows exactly its twelve entries and nothing else.
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>
#include <string>

TEST(ModuleExports, OnlyTheTwelveEntriesAreDefinedInTheDynamicSymbolTable) {
    // -D reads the dynamic symbol table, and --defined-only leaves out the symbols the module
    // merely imports.
    const std::string command = "nm -D --defined-only '" CNMGOTRA_LIBRARY "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        if (name.empty())
            name = type; // a symbol without an address
        names.insert(name);
    }
    // release() hands the pipe over so that the deleter does not close it a second time. A
    // non-zero status means the command failed, and its list would prove nothing.
    ASSERT_EQ(pclose(pipe.release()), 0) << command;
    const std::set<std::string> expected{
        "ZOpLoadDll",        "ZOpLoadDllW",      "ZOpUnLoadDll",      "getServerGuidNet",
        "getServerNameNet",  "getServerPublicT", "getServerGuidNetW", "getServerNameNetW",
        "getServerPublicTW", "CambiarAltura",    "CambiarTamano",     "CambiarTamanoW"};
    // Comparing whole sets catches a missing entry as well as an extra one.
    EXPECT_EQ(names, expected);
}

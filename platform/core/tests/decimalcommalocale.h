#pragma once
// A Spanish locale (decimal comma) made in a temporary folder and made current for the life of the
// object, so tests can show that number text does not follow the process locale. Available() is
// false where the locale cannot be built; the test then skips.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class DecimalCommaLocale {
public:
    DecimalCommaLocale()
        : dir_(std::filesystem::temp_directory_path() / ("zv-locale-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir_);
        const std::string make =
            "localedef -i es_CO -f UTF-8 '" + (dir_ / "es_CO.UTF-8").string() + "' >/dev/null 2>&1";
        setenv("LOCPATH", dir_.c_str(), 1);
        available_ = std::system(make.c_str()) == 0 && std::setlocale(LC_ALL, "es_CO.UTF-8");
    }
    ~DecimalCommaLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool Available() const { return available_; }

private:
    std::filesystem::path dir_;
    bool available_ = false;
};

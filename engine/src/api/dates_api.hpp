// Exports of the server date and dictionary helpers, as plain functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norva::engine::api {

std::string engineVersion();
std::string parseDate(std::string_view text);
std::string parseZENRODate(std::string_view text);
std::string formatZENRODate(int32_t year, uint32_t month, uint32_t day, uint32_t hour,
                            uint32_t min, uint32_t sec);
std::string parseOVKDictionary(std::string_view text);

}  // namespace norva::engine::api

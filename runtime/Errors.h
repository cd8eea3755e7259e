#pragma once

#include <stdexcept>
#include <variant>

namespace PRT
{

/** Thrown when a variant holds another kind than the one asked for, or nothing
    at all. what() answers "bad_variant_access" whatever the standard library
    would print, so that callers see one stable text.
*/
class BadVariantAccess : public std::bad_variant_access
{
public:
    const char* what() const noexcept override { return "bad_variant_access"; }
};

/** Thrown by a read-only lookup of a missing key; what() answers
    "unordered_map::at: key not found".
*/
class KeyNotFound : public std::out_of_range
{
public:
    KeyNotFound()
        : std::out_of_range ("unordered_map::at: key not found")
    {
    }
};

} // namespace PRT

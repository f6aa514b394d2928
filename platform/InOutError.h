#pragma once

#include <stdexcept>

// A file system operation of the platform lists failed (a folder that cannot be opened, made
// current or read). what() is UTF-8 and names the folder and the system's reason; the caller shows
// it in an error box and goes on.
class InOutError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/*
 * Uppercases the whole user agent and looks for each device name as a substring, so "iPhone" or
 * "android" match in any case.
 */
#include "server/user_agent.h"

#include <Poco/String.h>

bool IsMobileUserAgent(const std::string& userAgent) {
    const std::string u = Poco::toUpper(userAgent);
    for (const char* device : {"IPAD", "IPHONE", "IPOD", "ANDROID"})
        if (u.find(device) != std::string::npos) return true;
    return false;
}

#include "library/record_keys.h"

#include <Poco/String.h>
#include <Poco/UUIDGenerator.h>

#include <algorithm>

std::string NewGuidString() {
    return Poco::toUpper(Poco::UUIDGenerator::defaultGenerator().createRandom().toString());
}

std::string NewGuidKey() {
    std::string key = NewGuidString();
    key.erase(std::remove(key.begin(), key.end(), '-'), key.end());
    return key;
}

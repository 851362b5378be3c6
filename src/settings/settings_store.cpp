/*
 * Keeps the settings list and the +12V rail mode behind one mutex, so every call reads or writes
 * them in a single locked step. replace pads the list to kFieldCount and derives the cached rail
 * mode from it. setRailMode and restore keep the cached mode and its field in step, while setValue
 * writes text only. fields takes a snapshot of chosen fields that restore can put back later.
 */
#include "settings/settings_store.h"

namespace kvrns::settings {

SettingsStore::SettingsStore(SettingValues values)
{
    // Goes through replace, so the list is padded and railMode_ comes from the values, overriding
    // its initial 1.
    replace(std::move(values));
}

SettingValues SettingsStore::values() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

std::string SettingsStore::value(int field) const
{
    std::lock_guard lock(mutex_);
    // An index outside the list yields an empty string rather than failing.
    return field >= 0 && static_cast<std::size_t>(field) < values_.size() ? values_[static_cast<std::size_t>(field)]
                                                                          : std::string{};
}

void SettingsStore::setValue(int field, std::string text)
{
    std::lock_guard lock(mutex_);
    // Out-of-range fields are ignored, and the cached rail mode is left as it is even when the
    // field is RailMode.
    if (field >= 0 && static_cast<std::size_t>(field) < values_.size())
        values_[static_cast<std::size_t>(field)] = std::move(text);
}

void SettingsStore::replace(SettingValues values)
{
    if (values.size() < kFieldCount) values.resize(kFieldCount);
    // Parsed before the lock is taken; a field that does not read as a rail mode gives 0, single
    // rail.
    const int mode = railModeOf(values).value_or(0);
    std::lock_guard lock(mutex_);
    values_ = std::move(values);
    railMode_ = mode;
}

int SettingsStore::railMode() const
{
    std::lock_guard lock(mutex_);
    return railMode_;
}

void SettingsStore::setRailMode(int mode)
{
    std::lock_guard lock(mutex_);
    railMode_ = mode;
    values_[RailMode] = std::to_string(mode);
}

SettingsStore::FieldTexts SettingsStore::fields(std::initializer_list<int> which) const
{
    std::lock_guard lock(mutex_);
    FieldTexts saved;
    for (int field : which)
        if (field >= 0 && static_cast<std::size_t>(field) < values_.size())
            saved.emplace_back(field, values_[static_cast<std::size_t>(field)]);
    return saved;
}

void SettingsStore::restore(const FieldTexts& saved)
{
    std::lock_guard lock(mutex_);
    for (const auto& [field, text] : saved) {
        if (field < 0 || static_cast<std::size_t>(field) >= values_.size()) continue;
        values_[static_cast<std::size_t>(field)] = text;
        // Recomputed from the restored text; if that does not parse, the mode stays as it was.
        if (field == RailMode) railMode_ = railModeOf(values_).value_or(railMode_);
    }
}

}  // namespace kvrns::settings

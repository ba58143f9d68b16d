/*
 * Ties QSettings to names read at construction, so SetModuleName must have run before.
 */
#include "base/module/ZSettings.h"

#include "base/module/ZModuleInstance.h"

#include <QCoreApplication>

ZSettings::ZSettings(QSettings::Scope scope)
    : QSettings(QSettings::IniFormat, scope, QCoreApplication::organizationName(),
                ZModuleInstance::GetModuleName(), nullptr) {}

ZSettings::~ZSettings() = default;

#pragma once

// Marks the unused second argument of a one-argument ZEvent: ZEvent<bool, ZNullTypelist>.
class ZNullTypelist {};

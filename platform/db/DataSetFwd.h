#pragma once
// Names of the data-set layer for headers that only pass its objects along.
namespace mv::db {
class DataSet;
class DataSource;
class Field;
class Params;
} // namespace mv::db

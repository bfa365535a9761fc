#include "Server/zorbdb/PragmaTableInfo.h"

#include "Server/zorbdb/PragmaRows.h"

namespace zorb {

std::string TableInfoStatement(const std::string& aCmd, const std::string& aParam) {
  std::string sql = "pragma " + aCmd;
  if (!aParam.empty()) {
    sql += "(" + QuotedSQLText(aParam) + ");";
  }
  return sql;
}

// A column comment counts only if its first word is the column's name, ignoring case. For column
// foo with the comment "Foo VARCHAR(20)", the name is Foo and the type starts at character 3 + 2 =
// 5, giving VARCHAR(20). Numbering rows rather than using attnum keeps cid free of gaps after
// dropped columns. The left joins keep columns that have no default or key place; a key over two
// columns gives them pk 1 and 2, with notnull 0.
std::string PostgreSQLTableInfoStatement(const std::string& aParam) {
  if (aParam.empty()) {
    return {};
  }
  // The comment of a custom column: its name, a blank, its declared type.
  return R"(select cast(row_number() over (order by a.attnum) - 1 as bigint) as cid,
  case when lower(split_part(d.comment, ' ', 1)) = lower(a.attname)
    then split_part(d.comment, ' ', 1)
    when a.attname = lower(a.attname) then upper(a.attname) else a.attname end as name,
  case when lower(split_part(d.comment, ' ', 1)) = lower(a.attname)
    then substr(d.comment, length(split_part(d.comment, ' ', 1)) + 2)
    else case format_type(a.atttypid, a.atttypmod)
      when 'bigint' then 'INTEGER' when 'integer' then 'INTEGER' when 'smallint' then 'INTEGER'
      when 'text' then 'TEXT' when 'double precision' then 'REAL'
      else regexp_replace(upper(format_type(a.atttypid, a.atttypmod)),
        '^CHARACTER VARYING', 'VARCHAR') end
  end as type,
  case when a.attnotnull and k.place is null then 1 else 0 end as notnull,
  pg_get_expr(def.adbin, def.adrelid) as dflt_value,
  coalesce(k.place, 0) as pk
from pg_class c
join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
left join pg_attrdef def on def.adrelid = c.oid and def.adnum = a.attnum
left join lateral (select col_description(c.oid, a.attnum) as comment) d on true
left join lateral (select cast(key.place as bigint) as place
  from pg_index i, unnest(i.indkey) with ordinality as key(attnum, place)
  where i.indrelid = c.oid and i.indisprimary and key.attnum = a.attnum) k on true
where c.relnamespace = cast(current_schema() as regnamespace) and c.relkind in ('r', 'p', 'v')
  and lower(c.relname) = lower()" +
         QuotedSQLText(aParam) + R"()
order by a.attnum)";
}

bool PragmaTableInfo(const TLockedConnection& aDB, const std::string& aCmd,
                     const std::string& aParam, TomObjectSet* aResultList) {
  RequireResultSet(aResultList, aCmd);
  const bool postgres = aDB.Connection().Dialect() == TDBDialect::PostgreSQL;
  const std::string sql =
      postgres ? PostgreSQLTableInfoStatement(aParam) : TableInfoStatement(aCmd, aParam);
  // Only the PostgreSQL builder can return empty text, for an empty aParam; the answer is then
  // true with no rows, and no query is opened.
  if (sql.empty()) {
    return true;
  }
  const auto query = aDB.NewQuery();
  aDB.OpenLocked(*query, sql);
  AppendRows(*query, *aResultList);
  return true;
}

}  // namespace zorb

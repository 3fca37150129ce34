#pragma once
// Payment numbers, the text of a SEPA credit-transfer QR code and pattern passwords: the routines behind
// FORMATIBAN, BBNNUMMER, CALCULATEPAYMENTQRTEXT and GENERATEPWD.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace mv {

// All white space removed (tabs and non-breaking spaces too), upper-cased, then grouped as printed IBANs
// are: a blank after every AGroupSize characters counted from the start, so only the last group may be
// shorter ("DE89 3704 0044 0532 0130 00"). A size below 1 gives the text without white space.
QString FormatIBANGroups(const QString &AText, int AGroupSize);
// 13 characters: APrefix filled with blanks to 6 (or cut), AMiddle filled with "0" to 2 and ANumber filled
// with "0" to 4 (both cut to their last characters; a number of five characters loses its first), then
// the EAN-13 check digit over those twelve (weights 1, 3, 1, ...; characters that are no digit count 0).
QString BuildBBNNumber(const QString &ANumber, const QString &AMiddle, const QString &APrefix);
// The EPC QR payload (version 002, UTF-8, SCT), every line ended by CR LF: "BCD", "002", "1", "SCT", BIC,
// name (70 characters), IBAN, "EUR" and the amount (AAmount / 10000 with two decimals and "."), an empty
// purpose, then the remittance as structured reference when it has at most 35 printable ASCII characters,
// else as text (140 characters) on the next line, and the information (70 characters). BIC, IBAN and
// amount in Windows-1252, the texts in UTF-8.
QByteArray BuildEPCPaymentText(const QString &ABIC, const QString &AIBAN, const QString &AName,
                               int64_t AAmount, const QString &ARemittance, const QString &AInformation);
// One random character per pattern character: A/a letters (without J/j), C/c consonants, V/v vowels,
// 9 digits, "!" one of "$%&/+-_~", "?" any of 84 letters, digits and symbols; anything else gives "X".
// Draws come from the system's cryptographic generator.
QString GeneratePatternPassword(const QString &APattern);

} // namespace mv

#!/usr/bin/perl -0777
# The rules of bench/cleanup.txt as one perl program, in the same order over the
# whole text. A line of the file is a paragraph, so the list's \r is \n here, and /m
# puts ^ and $ at paragraph boundaries as the host's grep does. Text lines are
# literal: \b..\b for wholeWord, /i for caseSensitive false.
#
#   perl -0777 bench/cleanup.pl < manuscript.txt > cleaned.txt
use strict;
use warnings;

binmode STDIN, ':raw';
binmode STDOUT, ':raw';
local $_ = <STDIN>;
$_ = '' unless defined;
utf8::decode($_) or die "cleanup.pl: the input is not valid UTF-8\n";

my ($ellipsis, $em, $en) = ("\x{2026}", "\x{2014}", "\x{2013}");
my ($ldq, $rdq, $lsq, $rsq) = ("\x{201C}", "\x{201D}", "\x{2018}", "\x{2019}");

# Spacing
s/^[ \t]+//gm;
s/[ \t]+$//gm;
s/\t/ /g;
s/ {2,}/ /g;
s/\n\n+/\n/g;
# Dashes and ellipses
s/\.\.\./$ellipsis/g;
s/--/$em/g;
s/ ?$em ?/$em/g;
s/ - / $en /g;
s/(\d+)-(\d+)/$1$en$2/g;
# Punctuation
s/ +([.,;:!?]|$ellipsis)/$1/g;
s/([,!?])\1+/$1/g;
s/,(\p{L})/, $1/g;
s/([.!?])(\p{Lu})/$1 $2/g;
s/\( +/(/g;
s/ +\)/)/g;
s/\b(\w+) \1\b/$1/g;
s/(?i)\bok\b/OK/g;
# Quotes
s/"(?=\w)/$ldq/g;
s/"/$rdq/g;
s/(\w)'(\w)/$1$rsq$2/g;
s/(^| )'(\w)/$1$lsq$2/gm;
s/'/$rsq/g;
# Typos
s/\bteh\b/the/gi;
s/\badn\b/and/gi;
s/\bwich\b/which/gi;
s/\bthier\b/their/gi;
s/becuase/because/gi;
s/\buntill\b/until/gi;
s/recieve/receive/gi;
s/seperate/separate/gi;
s/occured/occurred/g;
s/definately/definitely/gi;
s/\balot\b/a lot/g;

utf8::encode($_);
print;
